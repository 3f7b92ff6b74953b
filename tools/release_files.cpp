/*
 * Builds in memory the files that gateway-mkimage and mkimage write out. Flash images pair a
 * payload with a header through the vxi11 image encoder, while web pages are HTML text wrapped in
 * one shared frame. Broken variants start from the valid factory code image and differ from it in
 * one respect. Contents come from constants and fixed seeds, so repeated calls return equal bytes,
 * and nothing reaches the disk until writeFile() is called.
 */
#include "tools/release_files.h"

#include <fstream>

#include "vxi11/proto/image_format.h"

namespace gw::tools {
namespace {

constexpr char kRevision[] = "00.03";
constexpr char kDate[] = "100825";
constexpr char kFactoryImage[] = "M5246Relr3.bin";

// A deterministic byte stream (xorshift32) so every run writes the same
// images.
std::vector<std::uint8_t> pseudoRandom(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> out(size);
  std::uint32_t x = seed;
  for (auto& byte : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    byte = static_cast<std::uint8_t>(x);
  }
  return out;
}

File image(const std::string& name, std::int16_t area,
           const std::vector<std::uint8_t>& payload) {
  vxi11::proto::image::Header header;
  header.area = area;
  header.model = vxi11::proto::image::kModel;
  header.revision = kRevision;
  header.date = kDate;
  return {name, vxi11::proto::image::encode(header, payload)};
}

File text(const std::string& name, const std::string& body) {
  return {name, std::vector<std::uint8_t>(body.begin(), body.end())};
}

// The logo's name here must match the GIF entry in webPages(), or every page would show a missing
// image.
std::string page(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html>\n<html><head><title>" + title +
         "</title></head>\n<body><img src=\"Kelvra-Logo.gif\" alt=\"\">\n" +
         body + "\n</body></html>\n";
}

}  // namespace

// The order matters: brokenImage() takes the factory image by its index, 1.
std::vector<File> releaseImages() {
  return {
      image("M5231ABoot.bin", -1, pseudoRandom(24 * 1024, 0x5231A)),
      image(kFactoryImage, 100, pseudoRandom(48 * 1024, 0x52463)),
      image("M5258Blank.bin", 101, std::vector<std::uint8_t>(32 * 1024, 0xFF)),
  };
}

std::vector<File> webPages() {
  // A 1x1 GIF89a: header, screen descriptor with a two-colour table, one
  // image with its LZW data, trailer.
  const std::vector<std::uint8_t> gif = {
      'G',  'I',  'F',  '8',  '9',  'a',  0x01, 0x00, 0x01, 0x00, 0x80, 0x00,
      0x00, 0x1F, 0x3A, 0x6B, 0xFF, 0xFF, 0xFF, 0x2C, 0x00, 0x00, 0x00, 0x00,
      0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
  return {
      text("404.html", page("Not found", "<p>Page not found.</p>")),
      text("501.html", page("Not implemented", "<p>Not implemented.</p>")),
      text("index.html", page("Gateway 5246",
                              "<p><a href=\"config.html\">Configure</a></p>")),
      text("config.html",
           page("Configuration",
                "<form action=\"confirm.html\">IP <input name=\"ip\">"
                "<input type=\"submit\"></form>")),
      text("confirm.html",
           page("Confirm",
                "<p><a href=\"reboot.html\">Apply and reboot</a></p>")),
      text("reboot.html", page("Reboot", "<p>The unit is restarting.</p>")),
      File{"Kelvra-Logo.gif", gif},
  };
}

File brokenImage(const std::string& name, Breakage how) {
  File base = releaseImages()[1];
  // Strips the header off the valid image, so that encode() below can build a fresh one around the
  // same payload.
  std::vector<std::uint8_t> payload(
      base.bytes.begin() + vxi11::proto::image::kHeaderSize, base.bytes.end());
  vxi11::proto::image::Header header;
  header.area = 100;
  header.model = vxi11::proto::image::kModel;
  header.revision = kRevision;
  header.date = kDate;
  // Area and model change before encoding, so the result is a properly encoded image that is wrong
  // in that field alone.
  switch (how) {
    case Breakage::WrongArea:
      header.area = 101;
      break;
    case Breakage::WrongModel:
      header.model = 5245;
      break;
    default:
      break;
  }
  File out{name, vxi11::proto::image::encode(header, payload)};
  // These three damage the finished bytes, after encode() has done its work, so nothing in the
  // header is adjusted to match.
  switch (how) {
    case Breakage::BadCrc:
      // Flips one bit of the last payload byte and keeps the length.
      out.bytes.back() ^= 0x01;
      break;
    case Breakage::BadHeader:
      out.bytes[0] = 'X';
      break;
    case Breakage::Short:
      out.bytes.pop_back();
      break;
    default:
      break;
  }
  return out;
}

File bigImage(const std::string& name) {
  return image(name, 101, pseudoRandom(4 * 1024 * 1024, 0xB16));
}

// An existing file of that name is replaced; a missing folder is not created, and the open then
// fails.
bool writeFile(const std::string& dir, const File& file) {
  std::ofstream out(dir + "/" + file.name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(file.bytes.data()),
            static_cast<std::streamsize>(file.bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace gw::tools
