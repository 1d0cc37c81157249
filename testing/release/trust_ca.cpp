// Test equipment for Wine: adds a PEM certificate authority to the "Root" store of the Wine prefix
// it runs in, so WinHTTP there trusts the stand-in release server. The machine's own store is not
// touched. Usage: trust_ca CA.pem. Declarations are our own.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" __declspec(dllimport) int __stdcall CertAddEncodedCertificateToSystemStoreA(const char* store,
                                                                                       const unsigned char* data,
                                                                                       unsigned long size);

namespace {

std::vector<unsigned char> FromBase64(const std::string& text) {
  std::vector<unsigned char> out;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    int v = c >= 'A' && c <= 'Z'   ? c - 'A'
            : c >= 'a' && c <= 'z' ? c - 'a' + 26
            : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+'             ? 62
            : c == '/'             ? 63
                                   : -1;
    if (v < 0) continue;
    value = value << 6 | unsigned(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<unsigned char>(value >> bits));
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::ifstream in(argv[1]);
  std::stringstream pem;
  pem << in.rdbuf();
  const std::string text = pem.str();
  const size_t begin = text.find("-----BEGIN CERTIFICATE-----"), end = text.find("-----END CERTIFICATE-----");
  if (begin == std::string::npos || end == std::string::npos) return 2;
  const auto der = FromBase64(text.substr(begin + 27, end - begin - 27));
  if (!CertAddEncodedCertificateToSystemStoreA("Root", der.data(), static_cast<unsigned long>(der.size()))) {
    std::fprintf(stderr, "could not add the authority\n");
    return 1;
  }
  return 0;
}
