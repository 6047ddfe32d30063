// Every kernel and layout this processor can run, not only the ones the program picks, against
// plain loops: kernels at every start and length around the 64-byte blocks they work in, with
// white space as a stop and as data.
#include "implementations.hpp"
#include "model.hpp"

#include <gtest/gtest.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_view_literals;

// What one kernel run reports, compared whole with operator==; `words` is cut to the words that
// hold pairs before the end, so bits past them never count.
struct marked {
    std::size_t end;
    std::uint64_t words_with_marks;
    std::vector<std::uint64_t> words; // only those that hold pairs before the end

    bool operator==(const marked&) const = default;
};

template <typename Mark>
marked mark_with(Mark mark, std::string_view bytes, white_space rule) {
    pair_marks words;
    // A pattern of alternating bits: a used word whose bits the kernel does not write keeps it,
    // and the comparison with the reference shows it.
    words.fill(0x5555'5555'5555'5555U);
    const slice_marks found = mark(bytes, words, rule);
    // Pairs before the end are end - 1, in (end - 1 + 63) / 64 words: end 2 gives one pair in one
    // word, end 65 gives 64 pairs in one word, end 66 gives 65 pairs in two, and end 0 or 1 gives
    // no word.
    const std::size_t used = (found.end == 0 ? 0 : found.end + 62) / 64;
    return {found.end, found.words_with_marks, {words.begin(), words.begin() + used}};
}

// The model's marks, which every variant must match in end, words_with_marks and each used word.
marked reference(std::string_view bytes, white_space rule) {
    return mark_with(model_marks, bytes, rule);
}

// Goes through mark_equal_pairs, the same wrapper the scanner uses, so the slicing into blocks and
// the tail are tested with the kernel.
marked variant(const implementation& runs, std::string_view bytes, white_space rule) {
    return mark_with(
        [&runs](std::string_view all, pair_marks& equal, white_space stops) {
            return mark_equal_pairs(runs.mark_blocks, all, equal, stops);
        },
        bytes, rule);
}

// Each byte is drawn from `alphabet`, which must not be empty; NUL may be one of its bytes, as the
// sv literals keep it.
std::string random_bytes(std::mt19937_64& random, std::size_t size, std::string_view alphabet) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = alphabet[random() % alphabet.size()];
    }
    return bytes;
}

// Traced: in "aab\0\0" NUL is not white space, so the end is 5 and pairs 0 and 3 are equal
// (0b1001); in "a\taa" the tab ends the token at 1, leaving no pair; with is_data, "a  aa" marks
// the two spaces (pair 1) and "aa" (pair 3).
TEST(Kernels, TheReferenceMarksEqualPairsUpToTheFirstWhiteSpace) {
    const std::vector<std::tuple<std::string_view, white_space, std::size_t, std::uint64_t>> cases =
        {
            {""sv, white_space::ends_token, 0, 0},
            {"aa"sv, white_space::ends_token, 2, 0b1},
            {"aab\0\0"sv, white_space::ends_token, 5, 0b1001},
            {"aa aa"sv, white_space::ends_token, 2, 0b1},
            {"a\taa"sv, white_space::ends_token, 1, 0},
            {"a  aa"sv, white_space::is_data, 5, 0b1010},
        };
    for (const auto& [bytes, rule, end, first_word] : cases) {
        const marked found = reference(bytes, rule);
        EXPECT_EQ(found.end, end) << bytes;
        EXPECT_EQ(found.words.empty() ? 0 : found.words[0], first_word) << bytes;
    }
}

// Starts from 0 to 63 in random steps and every length up to the 260 bytes cross the 64-byte block
// edges at every offset; the third alphabet mixes the six white-space bytes with bytes below ' '
// that are not white space and high bytes whose low four bits match a white-space byte's.
TEST(Kernels, EveryVariantAgreesWithTheReferenceAtEveryStartAndLength) {
    std::mt19937_64 random{11};
    const std::string_view alphabets[] = {"ab\0\x80\xff"sv, "abcdefghijklmnopqrstuvwxyz"sv,
                                          "ab \t\n\v\f\r\x08\x0e\x1f\x89\x8d\xa0"sv};
    for (const implementation& runs : runnable_implementations()) {
        for (int round = 0; round < 300; ++round) {
            const std::string source = random_bytes(random, 260, alphabets[round % 3]);
            for (std::size_t start = 0; start < 64; start += 1 + random() % 7) {
                for (std::size_t length = 0; start + length <= source.size(); ++length) {
                    // An exact copy, so that a read past the end shows under the sanitizers.
                    const std::string bytes = source.substr(start, length);
                    for (const white_space rule : {white_space::ends_token, white_space::is_data}) {
                        ASSERT_EQ(variant(runs, bytes, rule), reference(bytes, rule))
                            << runs.name << " start " << start << " length " << length;
                    }
                }
            }
        }
    }
}

// Lengths run from 70 short of a slice up to slice_pairs + 1 bytes, so all 64 words are in use;
// rounds alternate three- and four-byte alphabets, the space counting as data.
TEST(Kernels, EveryVariantAgreesWithTheReferenceOnWholeSlices) {
    std::mt19937_64 random{12};
    for (const implementation& runs : runnable_implementations()) {
        for (int round = 0; round < 200; ++round) {
            const std::string source =
                random_bytes(random, slice_pairs + 1, "ab\0 "sv.substr(0, 3 + round % 2));
            for (std::size_t length = slice_pairs - 70; length <= source.size();
                 length += 1 + random() % 5) {
                const std::string bytes = source.substr(0, length);
                ASSERT_EQ(variant(runs, bytes, white_space::is_data),
                          reference(bytes, white_space::is_data))
                    << runs.name << " length " << length;
            }
        }
    }
}

// Each of the 256 byte values goes at offsets on and around the block edges in a run of 'x'; the
// end is that offset only for the model's white-space bytes, else the whole 201 bytes.
TEST(Kernels, OnlyTheSixWhiteSpaceBytesEndAToken) {
    for (const implementation& runs : runnable_implementations()) {
        for (int value = 0; value < 256; ++value) {
            for (const std::size_t at : {0, 5, 63, 64, 70, 127, 128, 200}) {
                std::string bytes(201, 'x');
                bytes[at] = static_cast<char>(value);
                const bool is_white =
                    model_white_space.find(static_cast<char>(value)) != std::string_view::npos;
                EXPECT_EQ(variant(runs, bytes, white_space::ends_token).end,
                          is_white ? at : bytes.size())
                    << runs.name << " byte " << value << " at " << at;
            }
        }
    }
}

// Each layout makes the lines of every group of eight pairs that carries in a run of at most 7 and
// whose lines fit in 32 bytes, and stops before the first that does not, or where room runs out.
TEST(Layouts, LayOutEveryGroupThatFitsAndStopBeforeTheFirstThatDoesNot) {
    // The eight 'p' bytes before the slice are bytes the layout may read for a piece that began
    // before it, with a carried run of at most 7.
    std::mt19937_64 random{13};
    for (const implementation& runs : runnable_implementations()) {
        for (int round = 0; runs.layout != nullptr && round < 400; ++round) {
            const std::string bytes =
                std::string(group_pairs, 'p') +
                random_bytes(random, slice_pairs + 1, round % 4 == 0 ? "aaaaaaab"sv : "ACGT"sv);
            const char* const slice = bytes.data() + group_pairs;
            pair_marks equal{};
            model_marks({slice, slice_pairs + 1}, equal, white_space::is_data);
            // The layout starts at a random group among the first 16, with random counters in
            // their allowed ranges.
            const std::size_t from = group_pairs * (random() % 16);
            model_counters counters{random() % 8, static_cast<int>(random() % 2)};
            const pair_counters counters_in{counters.run_length,
                                            static_cast<std::uint64_t>(counters.mismatch_count)};
            std::string expected;
            std::size_t stop = from;
            // The expected lines, group by group from the model, stop before the first group that
            // enters with a run over 7 or whose lines pass 32 bytes.
            for (; stop < slice_pairs && counters.run_length <= 7; stop += group_pairs) {
                model_counters after = counters;
                const std::size_t pair = group_pairs + stop; // in `bytes`
                const std::string lines =
                    model_lines(model_pieces(bytes, pair, pair + group_pairs, after));
                if (lines.size() > 32) {
                    break;
                }
                expected += lines;
                counters = after;
            }
            // Room for 32 bytes of every group, and block_room more.
            std::string out(slice_pairs / group_pairs * 32 + block_room, '\0');
            // A limit one byte short of block_room: nothing may be laid out, and the stop must say
            // out_of_room.
            const laid_out none = runs.layout(slice, equal, from, slice_pairs, counters_in,
                                              out.data(), out.data() + block_room - 1);
            ASSERT_EQ(none.next_pair, from) << runs.name << ": no room, nothing laid out";
            ASSERT_EQ(none.why, layout_stop::out_of_room) << runs.name;
            const laid_out done = runs.layout(slice, equal, from, slice_pairs, counters_in,
                                              out.data(), out.data() + out.size());
            ASSERT_EQ(done.next_pair, stop) << runs.name << " round " << round;
            ASSERT_EQ(done.why,
                      stop == slice_pairs ? layout_stop::at_end : layout_stop::group_too_long);
            // What lies between the start of `out` and `end` must be exactly the expected lines,
            // and the counters after must match the model's.
            ASSERT_EQ(std::string_view(out.data(), static_cast<std::size_t>(done.end - out.data())),
                      expected)
                << runs.name << " round " << round;
            ASSERT_EQ(done.counters.run_length, counters.run_length) << runs.name;
            ASSERT_EQ(done.counters.mismatch_count,
                      static_cast<std::uint64_t>(counters.mismatch_count))
                << runs.name;
        }
    }
}

#if defined(__x86_64__)
// The fastest implementation, by the processor's own answers to cpuid and xgetbv: a way of asking
// that shares nothing with the program's, which takes glibc's.
std::string_view fastest_by_cpuid() {
    // Leaf 1 gives the SSE features and whether xgetbv may be run; leaf 7 gives AVX2 and
    // AVX-512BW, each usable only where the system saves the registers they need.
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __get_cpuid_count(1, 0, &eax, &ebx, &ecx, &edx);
    const bool sse41 = (ecx >> 1 & 1) && (ecx >> 9 & 1) && (ecx >> 19 & 1); // with pclmul, ssse3
    std::uint64_t saved_state = 0; // which registers the system saves: xmm, ymm, and the zmm
    if (ecx >> 27 & 1) {
        unsigned low = 0, high = 0;
        asm("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        saved_state = std::uint64_t{high} << 32 | low;
    }
    __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx);
    const bool avx2 = sse41 && (saved_state & 0x6) == 0x6 && (ebx >> 5 & 1);
    if (avx2 && (saved_state & 0xE6) == 0xE6 && (ebx >> 30 & 1)) {
        return "avx512bw";
    }
    return avx2 ? "avx2" : sse41 ? "sse4.1" : "sse2";
}
#elif defined(__aarch64__) && defined(__AARCH64EL__)
std::string_view fastest_by_cpuid() {
    return "neon";
} // every such processor has it
#else
std::string_view fastest_by_cpuid() {
    return "portable";
}
#endif

// A build with a cap on its kernels may choose a slower one on purpose, so the test is skipped;
// otherwise the chosen implementation and the first runnable one must be the fastest this
// processor has, and the last runnable one the portable one.
TEST(Kernels, TheProgramRunsTheFastestImplementationTheProcessorHas) {
    if (!std::string_view{PAIR_REPORT_KERNEL_CAP}.empty()) {
        GTEST_SKIP() << "a build capped at " << PAIR_REPORT_KERNEL_CAP;
    }
    EXPECT_EQ(chosen_implementation().name, fastest_by_cpuid());
    EXPECT_EQ(runnable_implementations().front().name, fastest_by_cpuid());
    EXPECT_EQ(runnable_implementations().back().name, "portable");
}

} // namespace
