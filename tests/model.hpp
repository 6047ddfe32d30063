// The rules as first written down, one byte and one pair at a time, every counter step spelled
// out: what the tests and the fuzzer hold the program to.
#pragma once

#include "pair_kernels.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The classic locale's white space, spelled out rather than taken from the code under test.
constexpr std::string_view model_white_space = " \t\n\v\f\r";

inline std::string_view model_token(std::string_view input) {
    const std::size_t start = input.find_first_not_of(model_white_space);
    if (start == std::string_view::npos) {
        return {};
    }
    input.remove_prefix(start);
    return input.substr(0, input.find_first_of(model_white_space));
}

// The counters, as they go from pair to pair.
struct model_counters {
    std::size_t run_length = 0;
    int mismatch_count = 0;
};

// The pieces of pairs `from` to `to` of `bytes`, pair k being bytes k and k + 1, from `counters`,
// which are left as they are after them.
inline std::vector<std::string_view> model_pieces(std::string_view bytes, std::size_t from,
                                                  std::size_t to, model_counters& counters) {
    std::vector<std::string_view> pieces;
    for (std::size_t position = from; position < to; ++position) {
        if (bytes[position] == bytes[position + 1]) {
            ++counters.run_length;
            pieces.push_back(bytes.substr(position + 1 - counters.run_length, counters.run_length));
        } else if (++counters.mismatch_count == 2) {
            counters.mismatch_count = 0;
            counters.run_length = 0;
        }
    }
    return pieces;
}

inline std::vector<std::string_view> model_pieces(std::string_view token) {
    model_counters counters;
    return model_pieces(token, 0, token.empty() ? 0 : token.size() - 1, counters);
}

// Pieces as the program writes them: one line each.
inline std::string model_lines(const std::vector<std::string_view>& pieces) {
    std::string lines;
    for (const std::string_view piece : pieces) {
        lines.append(piece).append("\n");
    }
    return lines;
}

// What the program must write for `token`.
inline std::string model_lines(std::string_view token) {
    return model_lines(model_pieces(token));
}

// The marks a byte kernel must make of a slice: the plain loop that every variant is held to.
inline slice_marks model_marks(std::string_view bytes, pair_marks& equal, white_space rule) {
    slice_marks found{0, 0};
    while (found.end < bytes.size() &&
           !(rule == white_space::ends_token &&
             model_white_space.find(bytes[found.end]) != std::string_view::npos)) {
        ++found.end;
    }
    for (std::size_t pair = 0; pair + 1 < found.end; ++pair) {
        const std::size_t word = pair / block_pairs;
        if (pair % block_pairs == 0) {
            equal[word] = 0;
        }
        if (bytes[pair] == bytes[pair + 1]) {
            equal[word] |= std::uint64_t{1} << (pair % block_pairs);
            found.words_with_marks |= std::uint64_t{1} << word;
        }
    }
    return found;
}
