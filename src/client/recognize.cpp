// The one gate in front of every start: a path counts as a TeamSpeak 3 client only by its file
// name, by being a file, and by a version resource of major file version 3. Every failed test
// answers no in silence; the callers say what it means for the member.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "client/contract.h"
#include "client/paths.h"
#include "client/process.h"
#include "ui/calls.h"
#include "ui/unicode.h"

namespace {

// Largest version block read; a larger claimed size is not a real client's resource.
constexpr std::uint32_t most = 0x1000000;
// VS_FIXEDFILEINFO: 13 32-bit fields, the first the signature, the third the file version's
// upper half with the major version in its upper 16 bits.
constexpr std::uint32_t fixed_size = 52;
constexpr std::uint32_t signature = 0xFEEF04BD;

// The cheap tests first: the file name, then that a file (not a folder) is there.
bool client_named(const std::string& path) {
    std::string name = lower(leaf(path));
    return name == client64 || name == client32;
}

bool is_file(const wchar_t* path) {
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool major3(const std::string& path) {
    if (!client_named(path)) return false;
    const wchar_t* where = p(path);
    if (!where || !is_file(where)) return false;

    // The version calls answer DWORD and BOOL: only the lower 32 bits of the result word count.
    // A client just installed that another program still has open without sharing (a virus
    // scanner is reported to open a new program file as soon as it is written) cannot be read
    // for that moment: the size is asked again while the answer is that the file is in use
    // (patiently), so the search right after an installation still finds the new client. A file
    // without a version resource answers another error and is passed over at once.
    std::uint32_t size = 0;
    patiently([&] {
        DWORD zero = 0;
        size = static_cast<std::uint32_t>(call("version.dll", "GetFileVersionInfoSizeW", where, &zero));
        return size != 0 ? DWORD(0) : GetLastError();
    });
    if (size < 1 || size > most) return false;

    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[size]);
    if (!block) return false;
    if (static_cast<std::uint32_t>(
            call("version.dll", "GetFileVersionInfoW", where, 0, size, block.get())) == 0)
        return false;

    // The block's fixed part (VS_FIXEDFILEINFO), the value at its root "\\".
    void* fixed = nullptr;
    UINT length = 0;
    if (static_cast<std::uint32_t>(
            call("version.dll", "VerQueryValueW", block.get(), L"\\", &fixed, &length)) == 0)
        return false;
    if (!fixed || length < fixed_size) return false;
    // A damaged block could claim a value beyond its own end; read only inside the buffer.
    auto at = reinterpret_cast<std::uintptr_t>(fixed);
    auto base = reinterpret_cast<std::uintptr_t>(block.get());
    if (size < fixed_size || at < base || at - base > size - fixed_size) return false;

    // Its first three fields: signature, structure version, file version's upper half.
    std::uint32_t head[3];
    std::memcpy(head, fixed, sizeof head);
    return head[0] == signature && (head[2] >> 16) == 3;
}
