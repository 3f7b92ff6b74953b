// The unit on the network: one poll() loop that owns every socket, so a
// reboot can drop them all and fault injection can hold replies back.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "sim/config_service.h"
#include "sim/core_service.h"
#include "sim/options.h"
#include "sim/portmap_service.h"
#include "sim/unit_model.h"
#include "vxi11/proto/deadline.h"
#include "vxi11/proto/record_stream.h"
#include "vxi11/proto/unique_fd.h"

namespace gw::sim {

class Server {
 public:
  using Clock = vxi11::proto::Clock;

  Server(const Options& options, UnitModel& model, FaultTable& faults);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds every listener (and registers with rpcbind when told to).
  bool start(std::string& error);
  // Serves until `stopFd` becomes readable.  Each byte that arrives on
  // `powerCutFd` cuts the unit's power at that instant: it drops off the
  // network at once and comes back after its reboot time with what it had
  // saved (and its areas as programmed so far).  Each byte on `dropFd`
  // drops every open connection at once, as a cable glitch does: the unit
  // stays up with all it holds and takes new connections.
  void run(int stopFd, int powerCutFd = -1, int dropFd = -1);
  // Closes everything and unregisters from rpcbind.
  void stop();

 private:
  struct Connection {
    vxi11::proto::UniqueFd fd;
    vxi11::proto::RecordReader records;
    Bytes out;             // replies waiting to be written
    std::size_t held = 0;  // its replies in held_
  };
  struct Held {  // a reply held back by a slow fault or a waiting read
    std::uint64_t connection = 0;  // 0: UDP
    sockaddr_in peer{};
    Bytes message;
    bool rebootAfter = false;
  };

  bool openListeners(std::string& error);
  void closeListeners();
  void acceptOn(int listenFd);
  void readFrom(std::uint64_t id);
  void serveRecords(std::uint64_t id);
  void hold(std::chrono::milliseconds delay, Held held);
  void answerRecord(std::uint64_t id, const Bytes& record);
  void readDatagram();
  bool flush(Connection& c);
  void flushNow(std::uint64_t id);
  void closeConnection(std::uint64_t id);
  void dropConnections();
  void deliverHeld();
  void goDown();
  // How long this reboot keeps the unit away.
  double rebootSeconds();
  void comeBack();
  // Takes the unit's own interface, if it has one, off the link or back
  // with the hardware address of its MAC setting.
  void netDevice(bool up);
  void registerRpcbind();
  void unregisterRpcbind();
  void publishState();
  // What the flash holds now; an area still being programmed is half
  // written.
  Kept keptNow() const;
  void writeReadyFile();
  // Keeps one message in the capture folder, when there is one.
  void capture(const char* kind, const char* data, std::size_t size);
  std::vector<Program*> programs();

  const Options& options_;
  UnitModel& model_;
  FaultTable& faults_;
  Ports ports_;
  PortmapService portmap_;
  CoreService core_;
  ConfigService config_;

  vxi11::proto::UniqueFd portmapTcp_, portmapUdp_, coreTcp_, configTcp_;
  std::map<std::uint64_t, Connection> connections_;
  std::uint64_t nextConnection_ = 1;
  // Held replies by the time they are due.
  std::multimap<Clock::time_point, Held> held_;
  // Areas still being programmed, by the time they are done: a power cut
  // before then leaves them half written, whoever waits for the answer.
  std::multimap<Clock::time_point, int> programming_;
  std::minstd_rand random_{std::random_device{}()};
  bool down_ = false;
  bool registered_ = false;
  Clock::time_point upAt_;
  std::string lastState_;
  std::string lastFlash_;
  std::uint64_t captured_ = 0;
};

}  // namespace gw::sim
