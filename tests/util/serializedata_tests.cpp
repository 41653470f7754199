// A stream buffer wipes every byte it ever held before its block goes back to
// the heap, however it was grown, shrunk, cleared, swapped or moved: this
// program's operator delete looks through each freed block for the bytes the
// test wrote.
#include "util/serialize.h"

#include "common/freedblocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace {

// The marker written into the buffers, and how often a freed block held it.
const char MARK[] = "\xA5\x5A\xC3\x3C\x96\x69\x0F\xF0";
constexpr size_t MARK_LEN = sizeof(MARK) - 1;
std::atomic<bool> fScanning{false};
std::atomic<int> nHits{0};

void ScanForMark(const void* p, size_t nSize) noexcept
{
    if (fScanning.load(std::memory_order_relaxed) && memmem(p, nSize, MARK, MARK_LEN) != nullptr) nHits++;
}

// Appends the marker n times.
void Mark(CSerializeData& data, int n)
{
    for (int i = 0; i < n; i++) data.append(MARK, MARK_LEN);
}

TEST(SerializeData, EveryByteEverWrittenIsWipedBeforeRelease)
{
#if !ZELVO_SCAN_FREED
    GTEST_SKIP() << "the sanitizer's allocator owns operator delete";
#endif
    struct Case {
        const char* name;
        void (*run)();
    };
    const Case cases[] = {
        {"filled and freed", [] {
             CSerializeData data;
             Mark(data, 10);
         }},
        {"reserved large, little written", [] {
             CSerializeData data;
             data.reserve(10000);
             Mark(data, 2);
         }},
        {"cleared and written shorter", [] {
             CSerializeData data;
             Mark(data, 50);
             data.clear();
             data.append("x", 1);
         }},
        {"shrunk by resize", [] {
             CSerializeData data;
             data.resize(400, '\0');
             for (size_t i = 0; i + MARK_LEN <= 400; i += MARK_LEN) std::memcpy(data.data() + i, MARK, MARK_LEN);
             data.resize(3);
         }},
        {"grown past its block, byte by byte", [] {
             CSerializeData data;
             for (int i = 0; i < 200; i++)
                 for (size_t j = 0; j < MARK_LEN; j++) data.push_back(MARK[j]);
         }},
        {"appended from itself while growing", [] {
             CSerializeData data;
             Mark(data, 1);
             for (int i = 0; i < 8; i++) data.append(data.data(), data.size());
         }},
        {"swapped, copied and moved", [] {
             CSerializeData a, b;
             Mark(a, 20);
             b.reserve(5000);
             Mark(b, 1);
             a.swap(b);
             CSerializeData c(a);
             CSerializeData d(std::move(b));
             d = c;
         }},
        {"a stream read to its end and written again", [] {
             CDataStream ss(SER_DISK, 0);
             ss.reserve(10000);
             ss.write(MARK, MARK_LEN);
             char buf[MARK_LEN];
             ss.read(buf, MARK_LEN);
             ss.write("y", 1);
         }},
    };
    freedBlockScan = ScanForMark;
    for (const Case& c : cases) {
        nHits = 0;
        fScanning = true;
        c.run();
        fScanning = false;
        EXPECT_EQ(nHits.load(), 0) << c.name;
    }

    // The scan sees a block freed with the marker in it, so a zero above
    // means wiped, not unseen.
    nHits = 0;
    fScanning = true;
    std::string* s = new std::string(std::string(MARK, MARK_LEN) + std::string(40, 'z'));
    delete s;
    fScanning = false;
    EXPECT_GT(nHits.load(), 0);
}

} // namespace
