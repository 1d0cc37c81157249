// minisign's formats, read with libsodium:
//   public key line:  base64("Ed" | key id (8) | Ed25519 public key (32))
//   .minisig file:    "untrusted comment: ..." / base64("ED" | key id (8) | signature (64)) /
//                     "trusted comment: TEXT" / base64(signature of (signature | TEXT))
// "ED" signs the BLAKE2b-512 hash of the file; the legacy "Ed" form (the whole file signed) is not
// accepted: our packages are always signed hashed.
#include "update/signature.h"

#include <sodium.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <vector>

#include "update_keys.h"

namespace qm {

namespace {

constexpr size_t kKeyIdBytes = 8;
constexpr size_t kSignatureBytes = 64;  // crypto_sign_BYTES
constexpr size_t kPublicKeyBytes = 32;  // crypto_sign_PUBLICKEYBYTES
constexpr size_t kHashBytes = 64;       // BLAKE2b-512

bool Base64(std::string_view text, std::vector<unsigned char>& out) {
  out.assign(text.size(), 0);
  size_t length = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r", &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  out.resize(length);
  return true;
}

// The lines of the signature file, without line ends.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool HashFile(const std::filesystem::path& file, std::array<unsigned char, kHashBytes>& hash) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, kHashBytes);
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), std::streamsize(buffer.size()));
    const auto got = in.gcount();
    if (got > 0) crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()), size_t(got));
  }
  if (in.bad()) return false;
  crypto_generichash_final(&state, hash.data(), hash.size());
  return true;
}

// `comment` holds "file:NAME" as one of its tab- or space-separated fields.
bool NamesFile(std::string_view comment, std::string_view fileName) {
  const std::string wanted = "file:" + std::string(fileName);
  size_t at = 0;
  while (at <= comment.size()) {
    const size_t end = comment.find_first_of("\t ", at);
    if (comment.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at) == wanted) return true;
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return false;
}

}  // namespace

std::span<const char* const> UpdateKeys() { return {kUpdateKeyLines, kUpdateKeyCount}; }

bool VerifyInstallerSignature(const std::filesystem::path& file, std::string_view signature, std::string_view fileName,
                              std::span<const char* const> keys, std::string& error) {
  if (sodium_init() < 0) {
    error = "no signature library";
    return false;
  }
  const std::vector<std::string_view> lines = Lines(signature);
  constexpr std::string_view kTrusted = "trusted comment: ";
  std::vector<unsigned char> sig, global;
  if (lines.size() < 4 || !Base64(lines[1], sig) || sig.size() != 2 + kKeyIdBytes + kSignatureBytes ||
      !lines[2].starts_with(kTrusted) || !Base64(lines[3], global) || global.size() != kSignatureBytes) {
    error = "the signature file is not readable";
    return false;
  }
  if (sig[0] != 'E' || sig[1] != 'D') {
    error = "the signature is not of the hashed kind";
    return false;
  }
  const std::string_view comment = lines[2].substr(kTrusted.size());
  std::array<unsigned char, kHashBytes> hash{};
  bool hashed = false;
  for (const char* line : keys) {
    std::vector<unsigned char> key;
    if (!Base64(line, key) || key.size() != 2 + kKeyIdBytes + kPublicKeyBytes || key[0] != 'E' || key[1] != 'd')
      continue;
    if (!std::equal(key.begin() + 2, key.begin() + 2 + kKeyIdBytes, sig.begin() + 2)) continue;
    const unsigned char* publicKey = key.data() + 2 + kKeyIdBytes;
    const unsigned char* fileSignature = sig.data() + 2 + kKeyIdBytes;
    if (!hashed && !(hashed = HashFile(file, hash))) {
      error = "the file could not be read";
      return false;
    }
    if (crypto_sign_verify_detached(fileSignature, hash.data(), hash.size(), publicKey) != 0) {
      error = "the signature does not match the file";
      return false;
    }
    std::vector<unsigned char> signedComment(fileSignature, fileSignature + kSignatureBytes);
    signedComment.insert(signedComment.end(), comment.begin(), comment.end());
    if (crypto_sign_verify_detached(global.data(), signedComment.data(), signedComment.size(), publicKey) != 0) {
      error = "the signature's comment was altered";
      return false;
    }
    if (!NamesFile(comment, fileName)) {
      error = "the signature is for another file";
      return false;
    }
    return true;
  }
  error = "the signature is not from a key this launcher trusts";
  return false;
}

}  // namespace qm
