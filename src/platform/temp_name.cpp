/*
 * Steps one 64-bit state per letter, so equal seeds and alphabets repeat the same names.
 */
#include "platform/temp_name.h"

#include <cstring>

namespace platform {

temp_name_letters::temp_name_letters(uint64_t seed, const char* alphabet)
    : state_(seed), alphabet_(alphabet), size_(std::strlen(alphabet)) {}

void temp_name_letters::next(char (&letters)[temp_letters]) {
  for (char& c : letters) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    // A power-of-two modulus makes the low bits repeat soonest, so the top 31 choose.
    c = alphabet_[(state_ >> 33) % size_];
  }
}

}  // namespace platform
