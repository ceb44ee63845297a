// The taskbar button's progress (ITaskbarList3) lives on a thread of its own. A COM object may be
// used only in the apartment that created it, and the guided setup's task thread is blocked in the
// download tool's pipe while the download runs, so this thread joins a single-threaded apartment,
// creates the taskbar object through ole32 from the system directory, polls the size of the file
// the download tool writes, takes the task's orders (follow, settle, indeterminate, error, none,
// quit), and releases the object, leaves its apartment and ends at quit. While it waits it keeps its
// messages flowing, as a single-threaded apartment must.
//
// Every order but follow is acknowledged: the task goes on only once the taskbar has what it was
// told, so a red button is there before the failure's box opens and a cleared one before the
// closing box. A taskbar that stops answering (Explorer hangs or restarts) keeps this thread in
// its call. The first order left unanswered for the patience has the task take the taskbar for
// gone for the rest of the flow: it tells the thread to quit, without waiting, and gives no
// further order, so that a taskbar that stops answering costs the flow one patience at most. The
// hung thread holds no lock of ours while it calls the taskbar (it takes order_guard only for a
// moment, to copy the orders and to count them carried out), and its apartment is its own: beyond
// that one patience, neither the task, nor the window thread, nor the end of the process waits
// for it. It is kept track of: while it still runs, a later flow shows no progress, so that no two
// threads ever share the orders; once it has ended, the next flow starts a thread of its own.
//
// The size is read by path through the file's attributes: no listing of the folder, whose entry
// can lag behind a file still open for writing on NTFS, and no handle that could hinder the
// download tool's writing or be left open when the check opens the file. The thread also finds
// the shell's start function during the download, so that loading shell32 falls where the member
// waits anyway rather than between the installer's check and its start; the library lookup loads
// outside its lock, so the window thread's own calls do not wait for that load.
//
// When Explorer starts again it sends the window the registered message "TaskbarButtonCreated",
// and the thread makes the taskbar object anew and shows the button's state once more
// ("ITaskbarList3 interface": that message must have been received before the interface is used).
#include "ui/taskbar.h"

#include "ui/calls.h"
#include "ui/window.h"

#include <shobjidl.h>

#include <condition_variable>
#include <mutex>

namespace {

const GUID taskbar_class = {0x56fdf344, 0xfd6d, 0x11d0, {0x95, 0x8a, 0x00, 0x60, 0x97, 0xc9, 0xa0, 0x90}};
const GUID taskbar_interface = {0xea1afb91, 0x9e28, 0x4b86, {0x90, 0xe9, 0x9e, 0x9f, 0x8a, 0x5e, 0xef, 0xaf}};

// How often the size is read while the download tool runs.
constexpr DWORD period = 250;
// How long an order may take before the task goes on without the taskbar, for the rest of the
// flow.
constexpr DWORD patience = 5000;

enum class order { follow, settle, indeterminate, error, none, quit };

// Shared between the task and the taskbar's thread (renew also with the window thread), under
// order_guard. The three objects with destructors are made once and never destroyed: a thread
// that still hangs in the taskbar when main returns may wake while the process's static objects
// are destroyed, and must still find them whole.
std::mutex& order_guard = *new std::mutex;
std::condition_variable& answered = *new std::condition_variable;
std::wstring& followed = *new std::wstring;  // the file the download tool writes
ULONGLONG whole = 1;                 // its expected size: it scales the bar, it checks nothing
order latest = order::none;          // the latest order
std::uint64_t asked = 0, taken = 0;  // orders given, orders carried out; both only grow
bool renew = false;                  // Explorer made the button anew: make the object anew
HANDLE wake = nullptr;               // set with every order or renewal; made once, never closed

// The task's own: the taskbar's thread (a system thread, not a std::thread, so that ending it can
// be waited on with a limit, and one still running when the process ends, as in tests that call
// the download alone, is simply ended with it); kept after finish while it has not ended.
// engaged says that the current flow gives it orders: from follow's start of the thread until
// finish, or until an order went unanswered in time.
HANDLE worker = nullptr;
bool engaged = false;

// What the button shows, told to the taskbar object when it has one.
struct progress_view {
    ITaskbarList3* list = nullptr;
    TBPFLAG state = TBPF_NOPROGRESS;
    ULONGLONG value = 0;  // the bytes last shown

    void set(TBPFLAG next) {
        state = next;
        if (list) list->SetProgressState(window, next);
    }
    // The file's size against the expected one: indeterminate while nothing has arrived, full
    // when it grew past the expected size.
    void measure(const std::wstring& file, ULONGLONG total) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        ULONGLONG size = 0;
        if (!file.empty() && GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data))
            size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        if (size == 0) {
            if (state != TBPF_INDETERMINATE) set(TBPF_INDETERMINATE);
            return;
        }
        if (state != TBPF_NORMAL) set(TBPF_NORMAL);
        value = size < total ? size : total;
        if (list) list->SetProgressValue(window, value, total);
    }
    // Red, at what had arrived (full after a complete download).
    void fail(ULONGLONG total) {
        set(TBPF_ERROR);
        if (list) list->SetProgressValue(window, value ? value : total, total);
    }
    // The state once more, to a taskbar object made anew.
    void again(ULONGLONG total) {
        if (!list) return;
        list->SetProgressState(window, state);
        if (state == TBPF_NORMAL) list->SetProgressValue(window, value, total);
        if (state == TBPF_ERROR) list->SetProgressValue(window, value ? value : total, total);
    }
};

// The taskbar object, or null where there is none: no shell, no such class, a system before
// Windows 7, or one that refuses HrInit.
ITaskbarList3* create() {
    void* object = nullptr;
    HRESULT result = static_cast<HRESULT>(call("ole32.dll", "CoCreateInstance", &taskbar_class,
                                               nullptr, CLSCTX_INPROC_SERVER, &taskbar_interface,
                                               &object));
    if (!succeeded(result) || !object) return nullptr;
    auto* list = static_cast<ITaskbarList3*>(object);
    if (!succeeded(list->HrInit())) {
        list->Release();
        return nullptr;
    }
    return list;
}

void pump() {
    MSG msg;
    // Its answer is a BOOL: only the lower 32 bits of the result word count.
    while (static_cast<BOOL>(call("user32.dll", "PeekMessageW", &msg, nullptr, 0, 0, PM_REMOVE))) {
        call("user32.dll", "TranslateMessage", &msg);
        call("user32.dll", "DispatchMessageW", &msg);
    }
}

// The thread's work inside its apartment (joined when the thread is in one) up to the order to
// quit, which it leaves unacknowledged; the taskbar object goes in the apartment that made it,
// before this returns. Gives the count of orders it has carried out.
std::uint64_t serve(bool joined) {
    progress_view view;
    if (joined) view.list = create();
    // The shell's start function is found now, while the member waits for the download anyway,
    // rather than between the check and the installer's start (ole32 is already here).
    address(shell_library, shell_function);

    std::wstring file;
    ULONGLONG total = 1;
    bool following = false;
    ULONGLONG next = GetTickCount64();
    std::uint64_t done_with = 0;
    for (;;) {
        ULONGLONG now = GetTickCount64();
        DWORD wait = !following ? INFINITE : next > now ? static_cast<DWORD>(next - now) : 0;
        call("user32.dll", "MsgWaitForMultipleObjects", 1, &wake, FALSE, wait, QS_ALLINPUT);
        pump();

        order what = order::none;
        bool fresh = false, anew = false;
        {
            std::lock_guard<std::mutex> lock(order_guard);
            fresh = asked != taken;
            what = latest;
            done_with = asked;
            file = followed;
            total = whole;
            anew = renew;
            renew = false;
        }
        if (anew && joined) {
            if (view.list) view.list->Release();
            view.list = create();
            view.again(total);
        }
        if (fresh) {
            following = what == order::follow;
            switch (what) {
                case order::follow:
                case order::settle: view.measure(file, total); break;
                case order::indeterminate: view.set(TBPF_INDETERMINATE); break;
                case order::error: view.fail(total); break;
                case order::none:
                case order::quit:
                    if (view.state != TBPF_NOPROGRESS) view.set(TBPF_NOPROGRESS);
                    break;
            }
            next = GetTickCount64() + period;
            if (what == order::quit) break;
            {
                std::lock_guard<std::mutex> lock(order_guard);
                if (done_with > taken) taken = done_with;
            }
            answered.notify_all();
        } else if (following && GetTickCount64() >= next) {
            view.measure(file, total);
            next = GetTickCount64() + period;
        }
    }
    if (view.list) view.list->Release();
    return done_with;
}

void body() {
    std::uint64_t done_with = 0;
    // The object goes in the apartment that made it (serve), then the apartment is left (com's
    // end); only then is the quit acknowledged.
    {
        apartment com;
        done_with = serve(com.joined);
    }
    {
        std::lock_guard<std::mutex> lock(order_guard);
        if (done_with > taken) taken = done_with;
    }
    answered.notify_all();
}

// No exception may leave a thread body.
DWORD WINAPI guarded(void*) {
    try {
        body();
    } catch (...) {
    }
    return 0;
}

// Gives the order; with wait, returns once it was carried out or patience ran out (false then).
bool give(order what, bool wait) {
    std::unique_lock<std::mutex> lock(order_guard);
    latest = what;
    std::uint64_t mine = ++asked;
    SetEvent(wake);
    if (!wait) return true;
    return answered.wait_for(lock, std::chrono::milliseconds(patience), [&] { return taken >= mine; });
}

// Gives the order and waits for it. A taskbar that let the patience run out is taken for gone for
// the rest of the flow: the thread is told to quit, without waiting, so that it clears the button
// and ends should the taskbar answer again, and no later order of the flow is given, so none waits.
// The thread's handle stays in worker for the next flow to look at.
void carry(order what) {
    if (!engaged || give(what, true)) return;
    engaged = false;
    give(order::quit, false);
}

}  // namespace

void follow(const std::string& file, std::uint64_t expected) {
#ifdef TAVRELON_NO_PROGRESS
    // The bench's build without the progress, to measure what it costs; never the member's.
    (void)file;
    (void)expected;
    return;
#else
    std::wstring path;
    try {
        path = utf16(file);
    } catch (...) {
        return;
    }
    if (!engaged) {
        if (worker) {
            // An earlier flow's thread that did not end in time: while it still runs, this flow
            // shows no progress.
            if (WaitForSingleObject(worker, 0) == WAIT_TIMEOUT) return;
            CloseHandle(worker);
            worker = nullptr;
        }
        if (!wake) wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!wake) return;
        {
            std::lock_guard<std::mutex> lock(order_guard);
            taken = asked;
            renew = false;
        }
        worker = CreateThread(nullptr, 0, guarded, nullptr, 0, nullptr);
        if (!worker) return;  // no thread: no progress, and nothing else changes
        engaged = true;
    }
    {
        std::lock_guard<std::mutex> lock(order_guard);
        followed.swap(path);
        whole = expected ? expected : 1;
    }
    give(order::follow, false);
#endif
}

void settle() { carry(order::settle); }

void show(bar state) {
    carry(state == bar::indeterminate ? order::indeterminate
          : state == bar::error       ? order::error
                                      : order::none);
}

void finish() {
    if (!engaged) return;
    engaged = false;
    // A thread that did not answer in time (a taskbar that hangs) is not waited on forever: the
    // window must become usable again. Its handle is kept, so that the next flow can tell
    // whether it still runs.
    if (give(order::quit, true) && WaitForSingleObject(worker, patience) == WAIT_OBJECT_0) {
        CloseHandle(worker);
        worker = nullptr;
    }
}

void renewed() {
    try {
        std::lock_guard<std::mutex> lock(order_guard);
        renew = true;
        if (wake) SetEvent(wake);
    } catch (...) {
    }
}
