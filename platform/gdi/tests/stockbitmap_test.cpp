// Memory DCs on several threads at once: each draws on its own stand-in behind the shared
// stock bitmap's handle, and a bitmap is held by one DC at a time however the threads meet.
#include "gditest.h"

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

namespace {

TEST(StockBitmap, MemoryDcsOnManyThreadsShareNothingThroughIt)
{
    // The stock bitmap's handle, as a new memory DC gives it back.
    HDC probe = CreateCompatibleDC(nullptr);
    HBITMAP probeBitmap = CreateBitmap(1, 1, 1, 32, nullptr);
    HGDIOBJ stock = SelectObject(probe, probeBitmap);
    ASSERT_NE(stock, nullptr);
    SelectObject(probe, stock);
    DeleteObject(probeBitmap);
    DeleteDC(probe);

    HBITMAP shared = CreateBitmap(4, 4, 1, 32, nullptr);
    const int threads = 4, rounds = 1000;
    std::latch start(threads);
    std::atomic<int> holders{0}, mostHolders{0}, held{0}, wrongStock{0}, wrongPixel{0};
    auto work = [&](int id) {
        start.arrive_and_wait();
        for (int round = 0; round < rounds; ++round) {
            HDC dc = CreateCompatibleDC(nullptr);
            // Drawn on before anything is selected: the pixel is this DC's alone.
            COLORREF mine = (round + id) % 2 ? RGB(255, 255, 255) : RGB(0, 0, 0);
            SetPixel(dc, 0, 0, mine);
            if (GetPixel(dc, 0, 0) != mine)
                ++wrongPixel;
            HBITMAP own = CreateBitmap(2, 2, 1, 32, nullptr);
            HGDIOBJ old = SelectObject(dc, own);
            if (old != stock)
                ++wrongStock;
            if (SelectObject(dc, old) != own)
                ++wrongStock;
            // The shared bitmap: taken by one DC at a time, refused to the others meanwhile.
            if (SelectObject(dc, shared)) {
                int now = ++holders;
                int most = mostHolders.load();
                while (now > most && !mostHolders.compare_exchange_weak(most, now)) {
                }
                ++held;
                SetPixel(dc, id, 0, RGB(255, 0, 0));
                --holders;
                SelectObject(dc, old);
            }
            DeleteObject(own);
            DeleteDC(dc); // releases the shared bitmap if it still held it
        }
    };
    std::vector<std::thread> pool;
    for (int id = 0; id < threads; ++id)
        pool.emplace_back(work, id);
    for (std::thread& t : pool)
        t.join();

    EXPECT_EQ(wrongPixel.load(), 0);
    EXPECT_EQ(wrongStock.load(), 0);
    EXPECT_EQ(mostHolders.load(), 1) << "never two DCs on the shared bitmap at once";
    EXPECT_GT(held.load(), 0);
    // Released by all: the main thread takes it.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, shared);
    EXPECT_EQ(old, stock);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(shared);
}

} // namespace
