// The installer's signature check against signatures minisign made (tests/fixtures/update_keys):
// only the whole file, signed by a trusted key and published under the name it is installed as,
// verifies.
#include "update/signature.h"

#include <gtest/gtest.h>

#include "temp_install.h"

namespace qm {
namespace {

// The fixture folder holds the minisign key pairs, the sample file and signatures of it made by
// the "test" and "other" keys.
const std::filesystem::path kKeys = QM_UPDATE_KEYS_DIR;

// Returns the second line of the named .pub file, the form UpdateKeys() entries take: for
// "a\nKEY\n" it returns "KEY"; without a second newline substr runs to the end.
std::string KeyLine(const char* name) {
  const std::string text = test::ReadAll(kKeys / (std::string(name) + ".pub"));
  return text.substr(text.find('\n') + 1, text.find('\n', text.find('\n') + 1) - text.find('\n') - 1);
}

TEST(InstallerSignature, OnlyTheWholeFileFromATrustedKeyUnderItsNameVerifies) {
  test::TempInstall folder;
  const std::string content = test::ReadAll(kKeys / "sample.bin");
  const std::string good = test::ReadAll(kKeys / "sample.bin.minisig");
  const std::string other = test::ReadAll(kKeys / "sample.bin.other.minisig");
  const std::string testKey = KeyLine("test"), otherKey = KeyLine("other");
  std::string changed = content;
  // Flipping the lowest bit of byte 3 keeps the length, so only the hash check can reject it;
  // content must be at least four bytes.
  changed[3] ^= 1;
  std::string alteredComment = good;
  // The good signature's trusted comment must contain "timestamp:0", eleven characters, or replace
  // throws; this breaks only the signature over the comment.
  alteredComment.replace(alteredComment.find("timestamp:0"), 11, "timestamp:1");
  // Turns the first "RUS" into "RWS", which the table below calls the unhashed kind and expects
  // refused.
  const std::string legacy = good.substr(0, good.find("RUS")) + "RWS" + good.substr(good.find("RUS") + 3);
  struct Case {
    const char* name;
    std::string file, signature, publishedAs;
    std::vector<std::string> keys;
    bool valid;
  } cases[] = {
      {"good", content, good, "Quillmarch-Setup-v9.9.9.exe", {testKey}, true},
      {"good, the second of two trusted keys", content, good, "Quillmarch-Setup-v9.9.9.exe", {otherKey, testKey}, true},
      {"signed by a key not trusted", content, other, "Quillmarch-Setup-v9.9.9.exe", {testKey}, false},
      {"one byte changed", changed, good, "Quillmarch-Setup-v9.9.9.exe", {testKey}, false},
      {"no signature", content, "", "Quillmarch-Setup-v9.9.9.exe", {testKey}, false},
      {"a signature for another file", "another installer\n", good, "Quillmarch-Setup-v9.9.9.exe", {testKey}, false},
      {"an older installer offered under a newer name",
       content,
       good,
       "Quillmarch-Setup-v10.0.0.exe",
       {testKey},
       false},
      {"its trusted comment altered", content, alteredComment, "Quillmarch-Setup-v9.9.9.exe", {testKey}, false},
      {"the unhashed kind", content, legacy, "Quillmarch-Setup-v9.9.9.exe", {testKey}, false},
      {"no key compiled in", content, good, "Quillmarch-Setup-v9.9.9.exe", {}, false},
      {"garbage",
       content,
       "untrusted comment: x\n!!!\ntrusted comment: y\n???\n",
       "Quillmarch-Setup-v9.9.9.exe",
       {testKey},
       false},
  };
  // Every case writes to the same name "installer", so only publishedAs, never the file on disk,
  // decides the name check.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = folder.Write("installer", c.file);
    std::vector<const char*> keys;
    // The pointers borrow c.keys, which outlives the call.
    for (const std::string& key : c.keys) keys.push_back(key.c_str());
    std::string error;
    EXPECT_EQ(VerifyInstallerSignature(file, c.signature, c.publishedAs, keys, error), c.valid) << error;
    // A failure must always leave a reason, and success none.
    EXPECT_EQ(error.empty(), c.valid) << error;
  }
  // Test builds trust the test key.
  std::string error;
  EXPECT_TRUE(VerifyInstallerSignature(folder.Write("installer", content), good, "Quillmarch-Setup-v9.9.9.exe",
                                       UpdateKeys(), error))
      << error;
}

}  // namespace
}  // namespace qm
