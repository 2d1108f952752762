// Besides blind mutations, sets keys and numbers to the values at which checks tend to go wrong.

#include <algorithm>
#include <array>
#include <random>

#include "encoder_app/config_keys.h"

// Mutates configuration inputs for libFuzzer. About a third of the calls go to its own mutator;
// the others treat the input as text and either insert a line with a real key or overwrite a
// number. The seed alone drives the choices made here.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace quarvel {
namespace {

constexpr std::array kValues = {"0",     "1",          "2",           "3",          "4",   "6",
                                "8",     "15",         "16",          "32",         "64",  "-1",
                                "-16",   "65536",      "0.5",         "1e300",      "nan", "1e-300",
                                "32768", "2147483647", "-2147483648", "2147483632", "inf", "4294967296"};

std::string pickKey(std::mt19937& random) {
  EncoderConfig config;
  MainFileValues values;
  const ParamTable keys = random() % 2 ? mainKeys(config, values) : layerKeys(config.getLayer(0));
  return keys[random() % keys.size()].key;
}

void setValue(std::string& text, std::mt19937& random) {
  const std::string value = kValues[random() % kValues.size()];
  // The extra one allows the very end and keeps the modulus above zero for empty text.
  const size_t from = random() % (text.size() + 1);
  if (random() % 2) {
    // The new line goes in front of the next file's heading, or at the end of the text after the
    // last one.
    const size_t endOfFile = std::min(text.find("==> ", from), text.size());
    text.insert(endOfFile, pickKey(random).append(" ").append(value).append("\n"));
  } else if (const size_t number = text.find_first_of("0123456789", from); number != std::string::npos) {
    // Starting inside a number replaces only its remaining digits: 64 put at the 5 of 352 gives
    // 364.
    text.replace(number, text.find_first_not_of("0123456789", number) - number, value);
  }
}

}  // namespace
}  // namespace quarvel

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
  std::mt19937 random(seed);
  if (random() % 3 == 0) return LLVMFuzzerMutate(data, size, maxSize);
  std::string text(data, data + size);
  quarvel::setValue(text, random);
  // The buffer holds no more than maxSize bytes, so a longer text loses its end.
  text.resize(std::min(text.size(), maxSize));
  return std::ranges::copy(text, data).out - data;
}
