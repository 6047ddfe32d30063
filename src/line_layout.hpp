// Laying out the lines of dense pieces a group of eight pairs at a time: which bytes a group's
// lines hold depends only on which of its pairs are equal and on the counters carried in, so a
// table made by the counting rule holds the shuffle that makes them, nearly always 32 bytes at
// most.
//
// The protocol, for whoever makes a dense slice's lines (the writer's sink): a layout writes whole
// groups' lines and stops, saying why: at the end; out of room, with less than block_room left
// (write out, call again); or before a group it cannot make, one that carries in a run over 7 or
// whose lines pass 32 bytes (make it by group_by_pieces, call again after it).
#pragma once

#include "pair_counters.hpp"
#include "pair_kernels.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

enum class layout_stop : unsigned char { at_end, out_of_room, group_too_long };

// Where a layout stopped, the counters there, and where its lines end.
struct laid_out {
    std::size_t next_pair;
    pair_counters counters;
    char* end;
    layout_stop why;
};

// Writes the lines of a slice's pairs `from` (a multiple of group_pairs) to `end` (of
// block_pairs), given the counters at `from`, from `out` on: pair k is bytes[k] and bytes[k + 1],
// equal where `equal` marks it. Reads the group_pairs bytes before pair `from`, and writes up to 32
// bytes past its lines.
using line_layout = laid_out(const char* bytes, const pair_marks& equal, std::size_t from,
                             std::size_t end, pair_counters counters, char* out,
                             const char* out_end) noexcept;

// The most that the lines of a block's groups take: room is asked for once a block.
constexpr std::size_t block_room = block_pairs / group_pairs * 32;

// The lines of the group from pair `from` that no layout makes, a piece at a time, by the counting
// rule from one equal pair to the next; returns the counters after it.
template <typename Piece>
[[gnu::always_inline]] inline pair_counters
group_by_pieces(const char* bytes, const pair_marks& equal, std::size_t from,
                pair_counters counters, const Piece& piece) noexcept {
    std::uint64_t marks = (equal[from / block_pairs] >> (from % block_pairs)) & 0xFF;
    std::size_t next_pair = from; // unequal pairs from here on are yet to be counted
    for (; marks != 0; marks &= marks - 1) {
        const std::size_t pair = from + static_cast<std::size_t>(std::countr_zero(marks));
        counters = after_pairs(counters, pair - next_pair, true);
        next_pair = pair + 1;
        piece(std::string_view{bytes + pair + 1 - counters.run_length, counters.run_length});
    }
    return after_pairs(counters, from + group_pairs - next_pair, false);
}

#if defined(__x86_64__)
// With AVX2; and with SSSE3 and SSE4.1, which most processors without AVX2 have. Both with PCLMUL.
line_layout layout_avx2, layout_sse41;
#elif defined(__aarch64__) && defined(__AARCH64EL__)
// With NEON, which every 64-bit ARM processor has.
line_layout layout_neon;
#endif
