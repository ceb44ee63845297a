// The piece of the download and installation that is worth driving on its own: the streamed
// SHA-256 of the downloaded file. The temporary folder and its removal are in client/scratch.
#pragma once
#include "ui/calls.h"

#include <cstdint>
#include <string>

// Largest installer accepted, exclusive (200 MiB); it also bounds the download and the hashing.
constexpr std::uint64_t installer_limit = 209715200;

// Reads the open file from its current position into a SHA-256 digest, at most limit bytes, in
// pieces of a fixed buffer, so the file is never held in memory whole. Empty text with the number
// of bytes read in count and the digest as 64 lower-case hex characters in digest (left empty
// when the system's hash provider failed, which matches no expected digest); else
// "read PATH: message".
std::string sha256(HANDLE file, const std::string& path, std::uint64_t limit, std::uint64_t* count,
                   std::string* digest);
