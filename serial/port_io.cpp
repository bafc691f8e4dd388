#include "serial/port_io.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <thread>

#include "platform/full_line.h"
#include "serial/serial_port.h"

namespace serial {

namespace {

using Clock = std::chrono::steady_clock;

// One call of Write whose bytes have not all gone yet. It lives on its caller's stack until the
// call returns; writes made from a wait hook are nested inside it, so they end first.
struct PendingWrite {
    const unsigned char* bytes;
    DWORD size;
    Clock::duration waited{0};  // pauses while first in line, the hook's overrun left out
    bool done = false;
    bool ok = false;
};

// Writes not yet on the line, oldest first. Only the first may put bytes on the line, so bytes
// leave in the order their writes were made, whichever call is waiting when room comes.
std::deque<PendingWrite*> gQueue;

void Finish(bool ok) {
    gQueue.front()->done = true;
    gQueue.front()->ok = ok;
    gQueue.pop_front();
}

// Puts the queued writes on the line, oldest first, as far as it takes them now. Returns once
// the queue is empty or its first write found the line full. A write that went in part is
// finished at once on the same port, without the hook, so that nothing lands between its bytes
// and they all reach one port (a CR and its LF).
void PushQueue() {
    while (!gQueue.empty()) {
        PendingWrite& w = *gQueue.front();
        const HANDLE port = hComm;  // afresh: a hook may have selected another port
        DWORD written = 0;
        if (!WriteFileNow(port, w.bytes, w.size, &written)) {
            Finish(false);
        } else if (written == w.size) {
            Finish(true);
        } else if (written > 0) {
            DWORD rest = 0;
            const bool ok = WriteFile(port, w.bytes + written, w.size - written, &rest, nullptr) &&
                            rest == w.size - written;
            Finish(ok);
        } else {
            return;
        }
    }
}

}  // namespace

std::size_t BytesWaiting() {
    DWORD count = 0;
    BytesToRead(hComm, &count);  // a failed query reports 0
    return count;
}

std::size_t Read(void* buffer, std::size_t count) {
    DWORD received = 0;
    if (!ReadFile(hComm, buffer, static_cast<DWORD>(count), &received, nullptr)) return 0;
    return received;
}

bool Write(const void* bytes, std::size_t count, const WaitHook& whileWaiting) {
    PendingWrite self{static_cast<const unsigned char*>(bytes), static_cast<DWORD>(count)};
    gQueue.push_back(&self);
    struct Leave {  // a hook that throws must not leave this call's bytes queued
        PendingWrite& w;
        ~Leave() {
            if (!w.done) std::erase(gQueue, &w);
        }
    } leave{self};

    auto pause = full_line::kFirstPause;
    for (;;) {
        PushQueue();
        if (self.done) return self.ok;
        // The line is full for the oldest write, this one or one that waits further down.
        PendingWrite& first = *gQueue.front();
        if (first.waited >= kWriteTimeout) {
            Finish(false);
            continue;
        }
        const auto start = Clock::now();
        whileWaiting(pause);
        const auto spent = Clock::now() - start;
        if (spent < pause) std::this_thread::sleep_for(pause - spent);
        // The hook may have finished or dropped the write that was first.
        if (!gQueue.empty() && gQueue.front() == &first) first.waited += pause;
        if (self.done) return self.ok;
        pause = full_line::NextPause(pause);
    }
}

}  // namespace serial
