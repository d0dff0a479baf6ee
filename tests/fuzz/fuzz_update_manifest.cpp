// The manifest comes from the network before anything about it is trusted, so reading it
// and checking its signature must take any bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/update.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto manifest = orvelo::update::readManifest(in);
  if (manifest) {
    // Nobody holds the makers' private key here: no fuzzed manifest may verify.
    if (orvelo::update::VerifyUpdate(manifest->Version, manifest->SHA256, manifest->Firma))
      std::abort();
    orvelo::update::versionNum(manifest->Version);
  }
  orvelo::update::versionNum(in);
  return 0;
}
