// The counting rule, in the one place it is stated. Two counters go from pair to pair of a token:
// `run_length` grows with every equal pair and is the length of the piece that pair reports;
// `mismatch_count` counts unequal pairs, and every second one clears both. The scanner applies
// the rule from one equal pair to the next, and the layout eight pairs at a time, from tables.
#pragma once

#include <cstdint>

struct pair_counters {
    std::uint64_t run_length = 0;
    std::uint64_t mismatch_count = 0; // 0 or 1 between pairs
};

// The counters after `unequal` unequal pairs and then, where `equal`, an equal one: a stretch at
// once, with a mask for the clearing, not a select, which compilers make a branch that goes wrong
// as often as not.
constexpr pair_counters after_pairs(pair_counters counters, std::uint64_t unequal,
                                    bool equal) noexcept {
    const std::uint64_t mismatches = counters.mismatch_count + unequal;
    const std::uint64_t kept_run = std::uint64_t{0} - std::uint64_t{mismatches < 2};
    return {(counters.run_length & kept_run) + std::uint64_t{equal}, mismatches % 2};
}

// The counters after one pair.
constexpr pair_counters after_pair(pair_counters counters, bool equal) noexcept {
    return after_pairs(counters, equal ? 0 : 1, equal);
}
