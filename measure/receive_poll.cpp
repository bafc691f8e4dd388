/*
 * One tick's receive: PollPort reads at most kRxBufSize waiting bytes into a zeroed RxBuf,
 * discards the rest, and hands the chunk to TakeChunk, which builds text and display updates only
 * for an accepted chunk.
 */
#include "measure/receive_poll.h"

#include <algorithm>
#include <cstring>

#include "serial/port_io.h"

namespace measure {

namespace {

// Reads and forgets `count` more bytes that the status query reported waiting.
void DropRest(std::size_t count) {
    std::uint8_t scratch[512];
    while (count > 0) {
        const std::size_t got = serial::Read(scratch, std::min(count, sizeof scratch));
        // A read returning 0 bytes ends the drop instead of looping.
        if (got == 0) return;
        count -= got;
    }
}

}  // namespace

PollResult PollPort(ChannelStatistics& stats) {
    const std::size_t waiting = serial::BytesWaiting();
    if (waiting == 0) return PollResult{};

    std::uint8_t RxBuf[kRxBufSize];
    std::memset(RxBuf, 0, sizeof RxBuf);
    const std::size_t received = serial::Read(RxBuf, std::min(waiting, kRxBufSize));
    // With 40 bytes waiting, 28 go into RxBuf and 12 are dropped; with 10 waiting, none are.
    DropRest(waiting - std::min(waiting, kRxBufSize));
    return TakeChunk(Chunk(RxBuf, received), stats);
}

PollResult TakeChunk(const Chunk& chunk, ChannelStatistics& stats) {
    PollResult result;
    if (!IsAccepted(chunk)) return result;
    result.accepted = true;
    result.chunkText = ChunkText(chunk);
    result.updates = ProcessRecord(stats, chunk, result.chunkText);
    return result;
}

}  // namespace measure
