// Writing the lines: each piece and a line feed, made where they land, in a buffer that is
// written out whole, so that even a run of one-byte pieces costs one system call a buffer.
#pragma once

#include "descriptor_io.hpp"
#include "line_layout.hpp"

#include <concepts>
#include <cstddef>
#include <cstring>
#include <string_view>

class line_writer {
  public:
    // Lays out the lines of dense pieces with `layout`, where it is not null.
    line_writer(int descriptor, line_layout* layout) noexcept;

    // Whether the writer got the memory for its buffer; nothing may be written without it.
    [[nodiscard]] bool has_buffer() const noexcept { return buffer_ != nullptr; }

    // What a scan hands its lines to, and the one way that they enter the buffer: a local, whose
    // place in the buffer stays in a register, as a member's would not (any store may land on it).
    class sink {
      public:
        explicit sink(line_writer& writer) noexcept
            : writer_{writer}, at_{writer.at_}, end_{writer.buffer_.get() + write_size} {}
        sink(const sink&) = delete;
        ~sink() { writer_.at_ = at_; }

        void operator()(std::string_view piece) noexcept {
            at_ = put_line(writer_, at_, end_, piece);
        }

        [[nodiscard]] bool takes_dense_slices() const noexcept {
            return writer_.layout_ != nullptr;
        }

        // The lines of a dense slice (pair_scanner.hpp), by the protocol of line_layout.hpp. Where
        // they go is a local, and the sink's address is handed to nothing: else every store of a
        // line might land on the sink, and the loop of pieces would reload where the next goes.
        [[gnu::always_inline]] pair_counters
        dense_slice(const char* bytes, std::size_t bytes_before, const pair_marks& equal,
                    std::size_t pair_count, pair_counters counters) noexcept {
            char* at = at_;
            const auto piece = [&at, &writer = writer_, end = end_](std::string_view line) {
                at = put_line(writer, at, end, line);
            };
            std::size_t from = 0;
            if (bytes_before < group_pairs) { // what the layout reads before a group is not there
                counters = group_by_pieces(bytes, equal, 0, counters, piece);
                from = group_pairs;
            }
            while (from < pair_count) {
                const laid_out done =
                    writer_.layout_(bytes, equal, from, pair_count, counters, at, end_);
                at = done.end;
                from = done.next_pair;
                counters = done.counters;
                if (done.why == layout_stop::out_of_room) {
                    at = writer_.write_out(at);
                } else if (done.why == layout_stop::group_too_long) {
                    counters = group_by_pieces(bytes, equal, from, counters, piece);
                    from += group_pairs;
                }
            }
            at_ = at;
            return counters;
        }

      private:
        // A piece of up to short_piece bytes is copied as that many, with no branch on its length:
        // the bytes after every window may be read. Returns where the next line goes.
        static char* put_line(line_writer& writer, char* at, const char* end,
                              std::string_view piece) noexcept {
            if (piece.size() <= short_piece && at <= end - (short_piece + 1)) [[likely]] {
                std::memcpy(at, piece.data(), short_piece);
                at[piece.size()] = '\n';
                return at + piece.size() + 1;
            }
            return writer.append_line(at, piece);
        }

        line_writer& writer_;
        char* at_;        // where the next line goes
        char* const end_; // the buffer's end
    };

    // Calls `scan` with a sink, and returns what it returns.
    template <std::invocable<sink&> Scan>
    auto write_lines(Scan&& scan) {
        sink lines{*this};
        return scan(lines);
    }

    // Writes what is buffered, waiting for the descriptor if it is non-blocking.
    void flush() noexcept { at_ = write_out(at_); }

    // The errno of the first write that failed, or 0; what comes after it is dropped.
    [[nodiscard]] int error_number() const noexcept { return error_number_; }

    // The buffer is written out when full; but long lines into a pipe or a socket go out as soon
    // as a stream's worth is buffered.
    static constexpr std::size_t write_size = std::size_t{256} * 1024;
    static constexpr std::size_t stream_size = std::size_t{8} * 1024;

  private:
    // A line too long for a fixed-size copy, or without room for one, copied in parts, writing
    // out as the buffer fills; out of line, to keep the short lines' loop small. Each of these
    // takes and returns where the next line goes.
    [[gnu::noinline]] char* append_line(char* at, std::string_view piece) noexcept;
    // Writes out the lines up to `at`.
    [[gnu::noinline]] char* write_out(char* at) noexcept;
    char* append(char* at, std::string_view bytes) noexcept;

    int descriptor_;
    int error_number_ = 0;
    std::size_t long_line_write_size_;
    line_layout* layout_;
    malloced_bytes buffer_; // not cleared: only the bytes that lines were written to go out
    char* at_;              // where the next line goes, between scans
};
