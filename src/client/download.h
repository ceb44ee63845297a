// The pieces of the download and installation that are worth driving on their own: the uniquely
// named temporary directory, its removal, and the streamed SHA-256 of the downloaded file.
#pragma once
#include "ui/calls.h"

#include <cstdint>
#include <string>

// Largest installer accepted, exclusive (200 MiB); it also bounds the download and the hashing.
constexpr std::uint64_t installer_limit = 209715200;
// How many names the temporary directory may try before giving up.
constexpr int scratch_attempts = 10000;

// A random 32-bit number from the system's generator.
std::uint32_t random32();

// Creates a new directory inside parent named prefix followed by a number from next in decimal;
// a name that exists already is tried again with the next number, up to scratch_attempts times.
// The directory inherits the access rights of parent. Empty text and the new path in made, else
// "mkdir PATH: message" for the last name tried.
std::string scratch(const std::string& parent, const std::string& prefix, std::uint32_t (*next)(),
                    std::string* made);

// Removes a directory with everything in it, without following links inside it; failures are
// ignored, so whatever can go is gone. The directory is held from before its check until it is
// gone, so that no other program can rename it away meanwhile, and its entries are listed,
// opened and deleted through that hold, never through the path again. A link found where the
// directory was expected loses only itself.
void wipe(const std::string& path);

// Reads the open file from its current position into a SHA-256 digest, at most limit bytes, in
// pieces of a fixed buffer, so the file is never held in memory whole. Empty text with the number
// of bytes read in count and the digest as 64 lower-case hex characters in digest (left empty
// when the system's hash provider failed, which matches no expected digest); else
// "read PATH: message".
std::string sha256(HANDLE file, const std::string& path, std::uint64_t limit, std::uint64_t* count,
                   std::string* digest);
