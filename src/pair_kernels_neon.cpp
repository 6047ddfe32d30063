// The 64-bit ARM variant of the byte kernels.
#include "pair_kernel_loop.hpp"

#if defined(__aarch64__) && defined(__AARCH64EL__)

#include <arm_neon.h>

#include <array>

namespace {
// No movemask: each lane keeps a bit of its own, and pairwise adds gather the 64 into a word.
std::uint64_t bits_of_64(const std::array<uint8x16_t, 4>& lanes) noexcept {
    const uint8x16_t bit_of_lane = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t first =
        vpaddq_u8(vandq_u8(lanes[0], bit_of_lane), vandq_u8(lanes[1], bit_of_lane));
    const uint8x16_t second =
        vpaddq_u8(vandq_u8(lanes[2], bit_of_lane), vandq_u8(lanes[3], bit_of_lane));
    const uint8x16_t both = vpaddq_u8(first, second);
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(both, both)), 0);
}

// A byte is white space where it equals what its low four bits look up: the white-space byte that
// has them, else 0, whose low bits differ.
uint8x16_t white_space(uint8x16_t bytes) noexcept {
    const auto white_by_low_bits =
        uint8x16_t{' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0};
    return vceqq_u8(bytes, vqtbl1q_u8(white_by_low_bits, vandq_u8(bytes, vdupq_n_u8(0x0F))));
}

// White space is looked for only in a block with a byte up to ' ': text has none but at its end.
block_masks neon_masks(const char* block) noexcept {
    const auto* const left = reinterpret_cast<const std::uint8_t*>(block);
    const uint8x16x4_t bytes = vld1q_u8_x4(left);
    const uint8x16x4_t next = vld1q_u8_x4(left + 1);
    std::array<uint8x16_t, 4> same{};
    for (std::size_t part = 0; part < 4; ++part) {
        same[part] = vceqq_u8(bytes.val[part], next.val[part]);
    }
    block_masks masks{bits_of_64(same), 0};
    // Unlikely: else g++ looks for white space in every block, without a branch.
    const std::uint8_t lowest = vminvq_u8(
        vminq_u8(vminq_u8(bytes.val[0], bytes.val[1]), vminq_u8(bytes.val[2], bytes.val[3])));
    if (lowest <= ' ') [[unlikely]] {
        uint8x16_t white = vdupq_n_u8(0);
        for (const uint8x16_t part : bytes.val) {
            white = vorrq_u8(white, white_space(part));
        }
        masks.any_white = vmaxvq_u8(white);
    }
    return masks;
}
} // namespace

slice_marks mark_blocks_neon(const char* bytes, std::size_t blocks, std::uint64_t* equal,
                             std::uint64_t stop) noexcept {
    return mark_blocks_with<neon_masks>(bytes, blocks, equal, stop);
}

#endif
