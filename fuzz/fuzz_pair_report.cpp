// Arbitrary bytes through the program's own reading, scanning and writing, either from a file at
// an offset or in parts cut where the fuzzer chooses; the lines, and where a file is left, are
// checked against plain models.
//
// The first byte chooses the way in: with its low bit set, a file read from the offset the other
// bits give; with it clear, a socket that delivers each part as one read, the parts as long as the
// other bits give, plus one, each one byte longer than the last. A hash of the rest chooses the way
// out: mostly a memory file, else a pipe or a socket that holds a page or so.
#include "implementations.hpp"
#include "memory_lines.hpp"
#include "model.hpp"
#include "pair_scanner.hpp"
#include "token_reader.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

void write_all(int descriptor, std::string_view bytes) {
    check(::write(descriptor, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
}

// Where the lines go, when not into a memory file: a non-blocking pipe or socket that holds a page,
// drained beside the writing in reads that start at `first_read` bytes and grow by one, every
// byte kept. The writer's writes into it are cut short, and would block.
class drained_stream {
  public:
    drained_stream(bool socket, std::size_t first_read) : socket_{socket} {
        check((socket ? ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends_) : ::pipe(ends_)) == 0);
        check(::fcntl(ends_[1], F_SETFL, O_NONBLOCK) == 0);
        check(!socket || ::setsockopt(ends_[1], SOL_SOCKET, SO_SNDBUF, &page, sizeof page) == 0);
        reader_ = std::thread{[this, part = first_read]() mutable {
            for (ssize_t got = -1; got != 0; ++part) {
                const std::size_t had = drained_.size();
                drained_.resize(had + part);
                got = ::read(ends_[0], drained_.data() + had, part);
                check(got >= 0 || errno == EINTR);
                drained_.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
            }
        }};
    }
    drained_stream(drained_stream&&) = delete; // the reader holds on to it

    int descriptor() const { return ends_[1]; }

    // Once the writer is made: it enlarges a pipe, as the program's does.
    void shrink() const { check(socket_ || ::fcntl(ends_[1], F_SETPIPE_SZ, page) == page); }

    // All that was written, once the writer has flushed.
    std::string drained() {
        ::close(ends_[1]);
        reader_.join();
        ::close(ends_[0]);
        return std::move(drained_);
    }

  private:
    static constexpr int page = 4096;
    bool socket_;
    int ends_[2];
    std::string drained_;
    std::thread reader_;
};

// What the program writes: read, scanned and written as the program does it, by `runs`, with the
// writer's buffer ending `buffer_ends_at` bytes into the lines, into `stream` where there is one.
std::string lines_read_from(int descriptor, const implementation& runs, std::size_t buffer_ends_at,
                            std::optional<drained_stream>& stream) {
    token_reader input{descriptor};
    pair_scanner scanner{runs.mark_blocks};
    memory_lines written{runs.layout, buffer_ends_at, stream ? stream->descriptor() : -1};
    if (stream) {
        stream->shrink();
    }
    while (true) {
        const auto read = input.read(scanner.carried_bytes());
        const auto* const window = std::get_if<std::string_view>(&read);
        check(window != nullptr);
        if (window->empty()) {
            break;
        }
        const std::size_t end = written.output().write_lines(
            [&](line_writer::sink& lines) { return scanner.scan(*window, lines); });
        if (end < window->size()) {
            input.stop_at(end);
            break;
        }
    }
    written.output().flush(); // before a stream is drained
    const std::optional<std::string> lines =
        stream ? written.lines_in(stream->drained()) : written.lines();
    check(lines.has_value());
    return *lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool from_file = (data[0] & 1) != 0;
    const std::string_view input{reinterpret_cast<const char*>(data + 1), size - 1};
    const std::size_t offset = from_file ? std::min<std::size_t>(data[0] >> 1, input.size()) : 0;
    const std::string_view expected = model_token(input.substr(offset));
    const std::string modelled = model_lines(expected);
    // Each implementation the processor runs, by the input's length; the rest by a hash of the
    // input: the writer's buffer ends anywhere in the lines; or one input in four goes out through
    // a stream, after a filler too short to be written before it is made small.
    const std::span<const implementation> implementations = runnable_implementations();
    const implementation& runs = implementations[size % implementations.size()];
    const std::size_t hash = std::hash<std::string_view>{}(input);
    std::optional<drained_stream> stream;
    std::size_t buffer_ends_at = hash % std::min(modelled.size() + 1, line_writer::write_size);
    if ((hash >> 60) < 4) {
        stream.emplace((hash >> 60) % 2 == 0, std::size_t{1} << ((hash >> 48) % 13));
        buffer_ends_at = line_writer::write_size - 1 - hash % line_writer::stream_size;
    }

    std::string lines;
    if (from_file) {
        const int descriptor = ::memfd_create("fuzz_input", 0);
        write_all(descriptor, input);
        check(::lseek(descriptor, static_cast<off_t>(offset), SEEK_SET) >= 0);
        lines = lines_read_from(descriptor, runs, buffer_ends_at, stream);
        // Left just after the token, or at the end when there is none.
        const auto left_at = static_cast<std::size_t>(::lseek(descriptor, 0, SEEK_CUR));
        check(left_at == (expected.empty()
                              ? input.size()
                              : static_cast<std::size_t>(expected.end() - input.begin())));
        ::close(descriptor);
    } else {
        int ends[2];
        check(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) == 0);
        // Sent beside the reading, since a socket holds only so many parts. The reader stops
        // at the token's end: a sender still sending then finds the socket shut, and gives up.
        std::thread sender{[&input, ends, part = std::size_t{data[0]} / 2 + 1]() mutable {
            for (std::string_view rest = input; !rest.empty();
                 rest.remove_prefix(std::min(rest.size(), part++))) {
                if (::send(ends[1], rest.data(), std::min(rest.size(), part), MSG_NOSIGNAL) < 0) {
                    break;
                }
            }
            ::close(ends[1]);
        }};
        lines = lines_read_from(ends[0], runs, buffer_ends_at, stream);
        ::shutdown(ends[0], SHUT_RD);
        sender.join();
        ::close(ends[0]);
    }
    check(lines == modelled);

    // Every kernel the processor can run, not only the one the program picks, on the first slice.
    const std::string_view slice = input.substr(0, slice_pairs + 1);
    pair_marks expected_marks{};
    pair_marks marks{};
    for (const white_space rule : {white_space::ends_token, white_space::is_data}) {
        const slice_marks expected = model_marks(slice, expected_marks, rule);
        for (const implementation& other : implementations) {
            const slice_marks found = mark_equal_pairs(other.mark_blocks, slice, marks, rule);
            check(found.end == expected.end && found.words_with_marks == expected.words_with_marks);
            const std::size_t words = expected.end == 0 ? 0 : (expected.end + 62) / 64;
            check(std::equal(marks.begin(), marks.begin() + static_cast<std::ptrdiff_t>(words),
                             expected_marks.begin()));
        }
    }
    return 0;
}
