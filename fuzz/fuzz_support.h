// fuzz_support.h - what the fuzz targets of the readers share: running a
// reader call whose fatal exit returns to the target, the input as a stream
// and as a file, and the report of a broken round trip.
//
// Every target defines LLVMFuzzerTestOneInput. Built with libFuzzer it is a
// fuzzing program; linked with replay_main.cpp it replays files (the seed
// corpus and the reproducers) as an ordinary test.
#ifndef FUZZ_SUPPORT_H
#define FUZZ_SUPPORT_H
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "libzel/alphabet.h"

namespace fuzz {

// Runs fn and returns true when it returns, false when it ends the run
// through print_error or any other fatal exit of the library: the designed
// "message + exit 1" is a valid outcome, not a finding. What the interrupted
// call had allocated is not freed, so leak checks are off in these runs; a
// file it left open is a finding either way, since a long run of rejected
// inputs would use up the process's descriptors.
bool Survives(const std::function<void()> &fn);

// A read-only, seekable stream over a copy of data[0..size); fclose it.
FILE *MemFile(const uint8_t *data, size_t size);

// A stream over text, for reading back what a writer wrote; fclose it.
FILE *MemFile(const std::string &text);

// Path of a scratch file of this process that holds data[0..size); every
// call rewrites it. Removed at exit.
const char *DiskFile(const uint8_t *data, size_t size);

// Everything fn writes to a stream.
std::string Capture(const std::function<void(FILE *)> &fn);

// The protein alphabet with its scoring matrix, made once.
a_type Protein();

// Reports a broken property of an accepted input (for example, a written
// alignment that does not read back the same) and aborts: a finding.
[[noreturn]] void Finding(const char *what, const std::string &first, const std::string &second);

}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

#endif
