// The 64-bit ARM layout, on NEON, which every such processor has.
#include "line_layout_loop.hpp"

#if defined(__aarch64__) && defined(__AARCH64EL__)

#include <arm_neon.h>

namespace {
struct neon_groups {
    // A table look-up leaves a lane whose index is out of range as it was: the line feeds' lanes
    // (0x80) keep the line feed put there. Up to 32 bytes from `out` may be written: the next
    // group's lines overwrite them.
    static void write(const char* from, const group_tables::shuffles& shuffles, std::uint8_t length,
                      char* out) noexcept {
        const uint8x16_t source = vld1q_u8(reinterpret_cast<const std::uint8_t*>(from));
        // Both shuffles in one load, before a store that the compiler cannot tell from the tables.
        const uint8x16x2_t lanes =
            vld1q_u8_x2(reinterpret_cast<const std::uint8_t*>(shuffles.data()));
        auto* const to = reinterpret_cast<std::uint8_t*>(out);
        vst1q_u8(to, vqtbx1q_u8(vdupq_n_u8('\n'), source, lanes.val[0]));
        if (length > shuffle_size) [[unlikely]] {
            vst1q_u8(to + shuffle_size, vqtbx1q_u8(vdupq_n_u8('\n'), source, lanes.val[1]));
        }
    }

    // Six shifts and exclusive ors: PMULL's carry-less multiply, which not every processor has,
    // saves too few instructions to be looked for.
    static std::uint64_t prefix_parity(std::uint64_t bits) noexcept {
        for (unsigned shift = 1; shift < 64; shift *= 2) {
            bits ^= bits << shift;
        }
        return bits;
    }

    static void interleave_bytes(std::uint64_t low, std::uint64_t high,
                                 std::uint16_t* out) noexcept {
        vst1q_u16(out, vreinterpretq_u16_u8(vzip1q_u8(vreinterpretq_u8_u64(vdupq_n_u64(low)),
                                                      vreinterpretq_u8_u64(vdupq_n_u64(high)))));
    }
};
} // namespace

laid_out layout_neon(const char* bytes, const pair_marks& equal, std::size_t from, std::size_t end,
                     pair_counters counters, char* out, const char* out_end) noexcept {
    return layout_with<neon_groups>(bytes, equal, from, end, counters, out, out_end);
}

#endif
