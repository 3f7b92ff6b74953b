/* An independent VXI-11 server, the yardstick of gateway-sim's throughput:
 * rpcgen's own dispatcher and libtirpc's svc_run() over the same .x file,
 * answering any query (a message that ends in '?') with the identity.
 *   rpcgen_unit PORT     serves the core channel on TCP port PORT */
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

#include "vxi11_core.h"

void device_core_1(struct svc_req *request, SVCXPRT *transport);
void device_async_1(struct svc_req *request, SVCXPRT *transport);

enum { kLinks = 64, kMaxRecv = 1024 };
static const char kIdentity[] =
    "Kelvra Electronics, 5246, 1234567,Rev 00.02 Ver 10.03.12\n";
static int pending[kLinks]; /* a reply waits on the link */
static Device_Error notSupported = {8};

static int known(Device_Link lid) { return lid >= 0 && lid < kLinks; }

Create_LinkResp *core_create_link_1_svc(Create_LinkParms *in,
                                        struct svc_req *r) {
  static Create_LinkResp out;
  static int next;
  (void)in, (void)r;
  memset(&out, 0, sizeof out);
  out.lid = next++ % kLinks;
  out.maxRecvSize = kMaxRecv;
  pending[out.lid] = 0;
  return &out;
}

Device_WriteResp *core_device_write_1_svc(Device_WriteParms *in,
                                          struct svc_req *r) {
  static Device_WriteResp out;
  const u_int n = in->data.data_len;
  (void)r;
  out.error = known(in->lid) ? 0 : 4;
  out.size = n;
  if (out.error == 0)
    pending[in->lid] = n >= 2 && in->data.data_val[n - 2] == '?';
  return &out;
}

Device_ReadResp *core_device_read_1_svc(Device_ReadParms *in,
                                        struct svc_req *r) {
  static Device_ReadResp out;
  (void)r;
  memset(&out, 0, sizeof out);
  if (!known(in->lid) || !pending[in->lid]) {
    out.error = known(in->lid) ? 15 : 4;
    return &out;
  }
  pending[in->lid] = 0;
  out.reason = 4; /* END */
  out.data.data_len = sizeof kIdentity - 1;
  out.data.data_val = (char *)kIdentity;
  return &out;
}

Device_Error *core_destroy_link_1_svc(Device_Link *in, struct svc_req *r) {
  static Device_Error out;
  (void)r;
  out.error = known(*in) ? 0 : 4;
  return &out;
}

Device_ReadStbResp *core_device_readstb_1_svc(Device_GenericParms *in,
                                              struct svc_req *r) {
  static Device_ReadStbResp out = {8, 0};
  (void)in, (void)r;
  return &out;
}

Device_DocmdResp *core_device_docmd_1_svc(Device_DocmdParms *in,
                                          struct svc_req *r) {
  static Device_DocmdResp out = {8, {0, NULL}};
  (void)in, (void)r;
  return &out;
}

/* The procedures the gateway does not offer. */
#define NOT_SUPPORTED(name, Args)                              \
  Device_Error *name(Args *in, struct svc_req *r) {            \
    (void)in, (void)r;                                         \
    return &notSupported;                                      \
  }
NOT_SUPPORTED(core_device_trigger_1_svc, Device_GenericParms)
NOT_SUPPORTED(core_device_clear_1_svc, Device_GenericParms)
NOT_SUPPORTED(core_device_remote_1_svc, Device_GenericParms)
NOT_SUPPORTED(core_device_local_1_svc, Device_GenericParms)
NOT_SUPPORTED(core_device_lock_1_svc, Device_LockParms)
NOT_SUPPORTED(core_device_unlock_1_svc, Device_Link)
NOT_SUPPORTED(core_device_enable_srq_1_svc, Device_EnableSrqParms)
NOT_SUPPORTED(core_create_intr_chan_1_svc, Device_RemoteFunc)
NOT_SUPPORTED(core_destroy_intr_chan_1_svc, void)
NOT_SUPPORTED(async_device_abort_1_svc, Device_Link)

/* The interrupt channel is served by clients, not by the gateway: rpcgen's
 * dispatcher of that program names this, which nothing registers. */
void *device_intr_srq_1_svc(Device_SrqParms *in, struct svc_req *r) {
  (void)in, (void)r;
  return NULL;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: rpcgen_unit PORT\n");
    return 2;
  }
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  struct sockaddr_in at = {0};
  at.sin_family = AF_INET;
  at.sin_port = htons((unsigned short)atoi(argv[1]));
  /* libtirpc listens only on a socket that it bound itself. */
  if (bind(fd, (struct sockaddr *)&at, sizeof at) != 0 ||
      listen(fd, SOMAXCONN) != 0)
    return 1;
  SVCXPRT *transport = svctcp_create(fd, 0, 0);
  /* Protocol 0: served, not registered with a portmapper. */
  if (transport == NULL ||
      !svc_register(transport, DEVICE_CORE, DEVICE_CORE_VERSION,
                    device_core_1, 0))
    return 1;
  svc_run();
  return 1;
}
