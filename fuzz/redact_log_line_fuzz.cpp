// tw_net's log filter on any text: never longer than the text and no whole Steam ID left.
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/log.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string out = tw::RedactLogLine(input);
  FUZZ_CHECK(out.size() <= input.size());
  FUZZ_CHECK(!HoldsSteamId(out));
  return 0;
}
