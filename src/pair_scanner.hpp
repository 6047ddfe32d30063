// The pair scanner: one pass over a token's adjacent byte pairs that reports, for every equal
// pair, the piece that the counters choose (pair_counters.hpp). Pure: no I/O, and no state but the
// counters it carries from one window of a token to the next, so that a token can be scanned as it
// arrives.
#pragma once

#include "pair_counters.hpp"
#include "pair_kernels.hpp"

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>

// A consumer that takes dense slices (the writer's sink) makes all the lines of a slice with pieces
// in every block: dense_slice(bytes, bytes_before, equal, pair_count, counters), pair k being
// bytes[k] and bytes[k + 1], returns the counters after them; `bytes_before` bytes may be read.
template <typename Consumer>
concept takes_dense_slices = requires(Consumer& consumer, const pair_marks& equal) {
    { consumer.takes_dense_slices() } -> std::same_as<bool>;
    { consumer.dense_slice("", 0, equal, 0, pair_counters{}) } -> std::same_as<pair_counters>;
};

class pair_scanner {
  public:
    explicit pair_scanner(block_marker* kernel, white_space rule = white_space::ends_token) noexcept
        : kernel_{kernel}, rule_{rule} {}

    // How many bytes from the end of the last window the next must begin with: the left byte of
    // the next pair, and the `run_length` bytes before it, where its piece may begin. This, not
    // the token, is what memory follows.
    [[nodiscard]] std::size_t carried_bytes() const noexcept {
        return started_ ? static_cast<std::size_t>(counters_.run_length) + 1 : 0;
    }

    // Scans a window: carried_bytes() of the last window, then what arrived since. Calls `consumer`
    // for every equal pair not reported before, in order, with its piece, a view into `window`
    // valid for the call, or hands it dense slices. Returns where the token ends in the window.
    template <std::invocable<std::string_view> Consumer>
    std::size_t scan(std::string_view window, Consumer&& consumer) {
        std::size_t first = started_ ? carried_bytes() - 1 : 0; // the slice's first pair
        started_ = true;
        pair_marks equal;
        while (true) {
            // Not substr, which may throw: that alone would load the C++ runtime.
            const std::string_view slice{window.data() + first,
                                         std::min(window.size() - first, slice_pairs + 1)};
            const slice_marks found = mark_equal_pairs(kernel_, slice, equal, rule_);
            const std::size_t pair_count = found.end == 0 ? 0 : found.end - 1;
            report(window, first, pair_count, equal, found.words_with_marks, consumer);
            if (found.end < slice.size() || first + found.end == window.size()) {
                return first + found.end;
            }
            first += pair_count;
        }
    }

  private:
    // Where equal pairs are rare and scattered, a branch on whether each word of marks has any
    // would go wrong half the time: only the words that `words_with_marks` names are visited.
    // Where they are dense, a branch on whether a run is cleared would go as wrong: the step from
    // a mark to its piece has none.
    template <typename Consumer>
    void report(std::string_view window, std::size_t first, std::size_t pair_count,
                const pair_marks& equal, std::uint64_t words_with_marks, Consumer& consumer) {
        if constexpr (takes_dense_slices<Consumer>) {
            // Only a slice with pieces in every word: where they are sparse, none pays for it.
            if (words_with_marks == ~std::uint64_t{0} && pair_count == slice_pairs &&
                consumer.takes_dense_slices()) [[unlikely]] {
                counters_ = consumer.dense_slice(window.data() + first, first, equal, pair_count,
                                                 counters_);
                return;
            }
        }
        // The counters in locals, which the consumer's stores cannot touch, and the mismatch count
        // as an offset: added to the index of the next equal pair, it gives the unequal pairs
        // counted before it since the last clearing, one instruction a piece fewer than the count.
        std::uint64_t run_length = counters_.run_length;
        std::size_t mismatch_offset = counters_.mismatch_count - first;
        const char* const right_bytes = window.data() + 1; // a piece ends before its pair's right
        const auto report_piece = [&](std::size_t pair) {
            const std::size_t mismatches = pair + mismatch_offset;
            run_length = after_pairs({run_length, 0}, mismatches, true).run_length;
            // The next count starts after this pair, or on it to carry an odd mismatch over.
            mismatch_offset -= mismatches | 1;
            consumer(std::string_view{right_bytes + pair - run_length, run_length});
        };
        const auto report_pieces = [&](std::size_t block_start, std::uint64_t marks) {
            for (; marks != 0; marks &= marks - 1) {
                report_piece(block_start + static_cast<std::size_t>(std::countr_zero(marks)));
            }
        };
        for (; words_with_marks != 0; words_with_marks &= words_with_marks - 1) {
            const auto word = static_cast<std::size_t>(std::countr_zero(words_with_marks));
            report_pieces(first + block_pairs * word, equal[word]);
        }
        counters_ = after_pairs({run_length, 0}, first + pair_count + mismatch_offset, false);
    }

    block_marker* kernel_;
    white_space rule_;
    pair_counters counters_;
    bool started_ = false;
};

// Calls `consumer` once per equal pair of a whole token, in order, with its piece, a view into
// `token` valid for the call. Every byte counts as part of the token, white space included.
template <std::invocable<std::string_view> Consumer>
void scan_pairs(std::string_view token, Consumer&& consumer) {
    pair_scanner{mark_blocks_portable, white_space::is_data}.scan(token, consumer);
}
