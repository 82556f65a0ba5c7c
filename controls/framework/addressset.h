// An ordered set of 16-bit unit addresses without duplicates, as the controls fill it at each
// poll: a bit per address, so that adding one allocates nothing and the engine walks them in
// ascending order. The controls fill it on the user-interface thread and the engine reads and
// frees it on its own; a tree node per address made every poll allocate hundreds of times on
// one thread and free on the other.
#ifndef QX_PELLINX_ADDRESSSET_H
#define QX_PELLINX_ADDRESSSET_H

#include "base/wintypes.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>

class CAddressSet
{
    static constexpr unsigned kWords = 0x10000 / 64;

public:
    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = WORD;
        using difference_type = std::ptrdiff_t;
        using pointer = const WORD*;
        using reference = WORD;

        const_iterator() = default;
        WORD operator*() const { return WORD(m_next); }
        const_iterator& operator++()
        {
            m_next = m_set->NextFrom(m_next + 1);
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const { return m_next == other.m_next; }

    private:
        friend class CAddressSet;
        const_iterator(const CAddressSet* set, unsigned next) : m_set(set), m_next(next) {}
        const CAddressSet* m_set = nullptr;
        unsigned m_next = 0x10000; // 0x10000: the end
    };
    using iterator = const_iterator;
    using value_type = WORD;
    using size_type = size_t;

    CAddressSet() = default;
    CAddressSet(std::initializer_list<WORD> addresses) { insert(addresses.begin(), addresses.end()); }
    CAddressSet(const CAddressSet& other) { *this = other; }
    CAddressSet(CAddressSet&& other) noexcept { *this = std::move(other); }
    // The storage goes along; the other set is left empty.
    CAddressSet& operator=(CAddressSet&& other) noexcept
    {
        if (this == &other)
            return *this;
        m_bits = std::move(other.m_bits);
        std::copy(std::begin(other.m_used), std::end(other.m_used), std::begin(m_used));
        std::fill(std::begin(other.m_used), std::end(other.m_used), 0);
        m_size = std::exchange(other.m_size, 0);
        return *this;
    }
    CAddressSet& operator=(const CAddressSet& other)
    {
        if (this == &other)
            return *this;
        clear();
        if (other.m_size) {
            Bits();
            std::copy(other.m_bits.get(), other.m_bits.get() + kWords, m_bits.get());
            std::copy(std::begin(other.m_used), std::end(other.m_used), std::begin(m_used));
        }
        m_size = other.m_size;
        return *this;
    }

    bool insert(WORD address)
    {
        uint64_t& word = Bits()[address / 64];
        const uint64_t bit = uint64_t(1) << (address % 64);
        if (word & bit)
            return false;
        word |= bit;
        m_used[address / 4096] |= uint64_t(1) << (address / 64 % 64);
        ++m_size;
        return true;
    }
    template <class It>
    void insert(It first, It last)
    {
        for (; first != last; ++first)
            insert(WORD(*first));
    }

    bool contains(WORD address) const
    {
        return m_bits && (m_bits[address / 64] >> (address % 64) & 1) != 0;
    }
    size_t count(WORD address) const { return contains(address) ? 1 : 0; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    // Keeps the storage for the next poll.
    void clear()
    {
        for (unsigned group = 0; group < std::size(m_used); ++group) {
            for (uint64_t used = m_used[group]; used; used &= used - 1)
                m_bits[group * 64 + std::countr_zero(used)] = 0;
            m_used[group] = 0;
        }
        m_size = 0;
    }

    const_iterator begin() const { return const_iterator(this, NextFrom(0)); }
    const_iterator end() const { return const_iterator(this, 0x10000); }

    bool operator==(const CAddressSet& other) const
    {
        return m_size == other.m_size && std::equal(begin(), end(), other.begin());
    }

private:
    uint64_t* Bits()
    {
        if (!m_bits)
            m_bits.reset(new uint64_t[kWords]());
        return m_bits.get();
    }

    // The first address from `from` on, or 0x10000.
    unsigned NextFrom(unsigned from) const
    {
        if (from >= 0x10000 || !m_size)
            return 0x10000;
        unsigned word = from / 64;
        uint64_t bits = m_bits[word] & (~uint64_t(0) << (from % 64));
        if (bits)
            return word * 64 + std::countr_zero(bits);
        // The next word that holds an address, found through the summary.
        for (unsigned next = word + 1; next < kWords; next = (next / 64 + 1) * 64) {
            const uint64_t used = m_used[next / 64] & (~uint64_t(0) << (next % 64));
            if (used) {
                const unsigned found = next / 64 * 64 + std::countr_zero(used);
                return found * 64 + std::countr_zero(m_bits[found]);
            }
        }
        return 0x10000;
    }

    std::unique_ptr<uint64_t[]> m_bits; // a bit per address, made at the first insert
    uint64_t m_used[kWords / 64] = {};  // a bit per word of m_bits that holds an address
    size_t m_size = 0;
};

#endif
