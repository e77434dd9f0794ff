#include "graphics/sixel_picture.h"

#include "graphics/software_screen.h"
#include "terminal/console_input.h"
#include "terminal/console_text.h"
#include "terminal/terminal_screen.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace zorbix {

namespace {

struct TerminalMapState {
    bool open = false;
    bool changed = false;
    const std::uint8_t* picture = nullptr;
    int width = 0;
    int height = 0;
    int scale = 1;
    // The pixels the picture may fill, as learnt when the terminal was last asked.
    int areaWidth = 0;
    int areaHeight = 0;
    // The terminal window's own size in pixels as it told it, and in rows; 0 if not.
    int windowWidth = 0;
    int windowHeight = 0;
    int rows = 0;
    bool windowTooSmall = false; // for the picture shown: said once its screen is back
    bool textBeside = false;     // asked for: the pictures leave rows to the console's text
    int textTop = 0;             // the first of those rows for the picture shown; 0 if none
};

TerminalMapState state;

constexpr int AnswerMilliseconds = 200;

// The rows at least that a picture leaves to the console's text when asked to.
constexpr int TextRows = 4;

// The alternate screen, cleared, without a cursor blinking over the picture; and back.
constexpr std::string_view EnterScreen = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";
constexpr std::string_view LeaveScreen = "\x1b[?25h\x1b[?1049l";
constexpr std::string_view Home = "\x1b[H";

// A channel of a standard colour (0 to 255) in percent, as sixel colours are given.
int Percent(std::uint32_t colour, int shift) {
    return (static_cast<int>(colour >> shift & 0xFF) * 100 + 127) / 255;
}

// A run of one sixel: with a repeat count where that is shorter.
void AppendRun(std::string& out, int bits, int count) {
    const char sixel = static_cast<char>('?' + bits);
    if (count > 3) {
        out += '!';
        out += std::to_string(count);
        out += sixel;
    } else {
        out.append(static_cast<std::size_t>(count), sixel);
    }
}

// The picture's screen: with rows left to the text, those rows scroll alone and the cursor
// waits in them.
std::string EnterBytes() {
    std::string bytes(EnterScreen);
    if (state.textTop > 0) {
        const std::string top = std::to_string(state.textTop);
        bytes += "\x1b[" + top + ";" + std::to_string(state.rows) + "r\x1b[" + top + ";1H";
    }
    return bytes;
}

void Present() {
    if (!state.open || !state.changed) {
        return;
    }
    state.changed = false;
    const std::string sixel = EncodeSixel(state.picture, state.width, state.height, state.scale);
    if (state.textTop > 0) {
        // The cursor goes back to the text's rows, where it was, after the picture.
        ConsoleWriteControl("\x1b"
                            "7" +
                            std::string(Home) + sixel +
                            "\x1b"
                            "8");
    } else {
        ConsoleWriteControl(std::string(Home) + sixel);
    }
}

// After a stop and continue: the shell had the terminal's own screen meanwhile.
void Redraw() {
    ConsoleWriteControl(EnterBytes());
    state.changed = true;
    Present();
}

// The largest whole factor that leaves TextRows rows of the terminal below the picture, and
// the first row below it; a factor of 0 when not even the picture's own size leaves a row.
struct PictureAboveText {
    int scale = 0;
    int textTop = 0;
};
PictureAboveText FitAboveText(int width, int height) {
    if (state.rows <= TextRows || state.windowHeight <= 0) {
        return {};
    }
    const int room = state.windowHeight - state.windowHeight * TextRows / state.rows;
    const int areaHeight = state.areaHeight > 0 ? std::min(state.areaHeight, room) : room;
    const int scale = SixelScale(state.areaWidth, areaHeight, width, height);
    const int pictureRows =
        (height * scale * state.rows + state.windowHeight - 1) / state.windowHeight;
    if (pictureRows >= state.rows) {
        return {};
    }
    return {scale, pictureRows + 1};
}

constexpr std::string_view AttributesRequest = "\x1b[c";
constexpr std::string_view PixelSizeRequest = "\x1b[14t";
// The sixel graphics geometry: what the terminal shows at most of a picture.
constexpr std::string_view GraphicsGeometryRequest = "\x1b[?2;1;0S";

// How many bytes the reply that begins the bytes takes: the answers to the three requests
// above, each a whole control sequence; cursor and function keys are no reply.
std::size_t ReplyLength(std::string_view bytes) {
    if (bytes.size() < 3 || bytes[1] != '[') {
        return 0;
    }
    std::size_t end = 2;
    while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x3F) {
        ++end;
    }
    if (end >= bytes.size() || bytes[end] < 0x40 || bytes[end] > 0x7E) {
        return 0;
    }
    // A whole sequence that the sorting does not keep as a key is a reply.
    return SortTerminalReplies(bytes.substr(0, end + 1)).keys.empty() ? end + 1 : 0;
}

bool IsAttributesReply(std::string_view reply) {
    return SortTerminalReplies(reply).answered;
}

// Sends the requests, then asks for the terminal's attributes, whose answer comes after
// the others', and waits for it.
TerminalReplies AskTerminal(std::string_view requests) {
    const std::string request = std::string(requests) + std::string(AttributesRequest);
    return SortTerminalReplies(
        QueryTerminal({request, ReplyLength, IsAttributesReply, AnswerMilliseconds}));
}

bool IsParameter(char c) {
    return c >= 0x30 && c <= 0x3F;
}

bool IsIntermediate(char c) {
    return c >= 0x20 && c <= 0x2F;
}

bool IsFinal(char c) {
    return c >= 0x40 && c <= 0x7E;
}

std::vector<int> Numbers(std::string_view parameters) {
    std::vector<int> numbers;
    int value = 0;
    for (char c : parameters) {
        if (c == ';') {
            numbers.push_back(value);
            value = 0;
        } else if (c >= '0' && c <= '9' && value < 100000) {
            value = value * 10 + (c - '0');
        }
    }
    numbers.push_back(value);
    return numbers;
}

} // namespace

TerminalReplies SortTerminalReplies(std::string_view bytes) {
    TerminalReplies replies;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes[at] != '\x1b' || at + 1 >= bytes.size() || bytes[at + 1] != '[') {
            replies.keys += bytes[at++];
            continue;
        }
        std::size_t end = at + 2;
        while (end < bytes.size() && IsParameter(bytes[end])) {
            ++end;
        }
        const std::string_view parameters = bytes.substr(at + 2, end - at - 2);
        while (end < bytes.size() && IsIntermediate(bytes[end])) {
            ++end;
        }
        if (end >= bytes.size() || !IsFinal(bytes[end])) {
            // Not a whole sequence (yet): a key such as Escape, or an answer still coming.
            replies.keys += bytes[at++];
            continue;
        }
        const char final = bytes[end];
        const std::vector<int> numbers = Numbers(parameters);
        if (final == 'c' && !parameters.empty() && parameters[0] == '?') {
            replies.answered = true;
            ++replies.attributeAnswers;
            for (int number : numbers) {
                replies.sixel = replies.sixel || number == 4;
            }
        } else if (final == 't' && numbers.size() == 3 && numbers[0] == 4) {
            replies.pixelHeight = numbers[1];
            replies.pixelWidth = numbers[2];
        } else if (final == 'S' && !parameters.empty() && parameters[0] == '?') {
            // A status other than 0 (success) tells no geometry.
            if (numbers.size() == 4 && numbers[0] == 2 && numbers[1] == 0) {
                replies.graphicsWidth = numbers[2];
                replies.graphicsHeight = numbers[3];
            }
        } else {
            replies.keys.append(bytes.substr(at, end + 1 - at)); // a cursor or function key
        }
        at = end + 1;
    }
    return replies;
}

bool SixelPictureAvailable(std::string& reason) {
    if (!ConsoleOnTerminal()) {
        reason = "the console is not a terminal";
        return false;
    }
    winsize size{};
    const bool sizeKnown = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0;
    const bool pixelsKnown = sizeKnown && size.ws_xpixel > 0 && size.ws_ypixel > 0;
    const TerminalReplies replies = AskTerminal(pixelsKnown ? "" : PixelSizeRequest);
    if (!replies.answered) {
        reason = "the terminal did not answer within 0.2 s";
        return false;
    }
    if (!replies.sixel) {
        reason = "the terminal shows no sixel graphics";
        return false;
    }
    state.areaWidth = pixelsKnown ? size.ws_xpixel : replies.pixelWidth;
    state.areaHeight = pixelsKnown ? size.ws_ypixel : replies.pixelHeight;
    state.windowWidth = state.areaWidth;
    state.windowHeight = state.areaHeight;
    state.rows = sizeKnown ? size.ws_row : 0;
    // The cursor ends on the line below the picture, which must not scroll it away.
    if (sizeKnown && size.ws_row > 1 && state.areaHeight > 0) {
        state.areaHeight -= state.areaHeight / size.ws_row;
    }
    // A terminal may show less of a picture than its window holds (xterm no more than its
    // maxGraphicSize, 1000 x 1000 unless set) and drop a larger one whole. Only a terminal
    // known to show sixel graphics is asked, as one that did not know the request might
    // take it for a scroll.
    // It bounds a window size that is known; alone it says nothing of the cursor's line.
    const TerminalReplies geometry = AskTerminal(GraphicsGeometryRequest);
    if (state.areaWidth > 0 && state.areaHeight > 0 && geometry.graphicsWidth > 0 &&
        geometry.graphicsHeight > 0) {
        state.areaWidth = std::min(state.areaWidth, geometry.graphicsWidth);
        state.areaHeight = std::min(state.areaHeight, geometry.graphicsHeight);
    }
    return true;
}

bool OpenSixelPicture(const std::uint8_t* picture, int width, int height, std::string& reason) {
    if (!ConsoleOnTerminal()) {
        reason = "the console is not a terminal";
        return false;
    }
    state.picture = picture;
    state.width = width;
    state.height = height;
    state.scale = SixelScale(state.areaWidth, state.areaHeight, width, height);
    state.textTop = 0;
    if (state.textBeside) {
        // Where no row would be left, the picture fills the terminal and the text waits.
        if (const PictureAboveText fit = FitAboveText(width, height); fit.scale > 0) {
            state.scale = fit.scale;
            state.textTop = fit.textTop;
        }
    }
    state.windowTooSmall = state.windowWidth > 0 && state.windowHeight > 0 &&
                           (state.windowWidth < width || state.windowHeight < height);
    UseKeyMode();
    ConsoleWriteControl(EnterBytes());
    // The text's rows scroll alone until the terminal's own screen is back.
    SetTerminalScreen(state.textTop > 0 ? "\x1b[r" + std::string(LeaveScreen)
                                        : std::string(LeaveScreen),
                      Redraw, state.textTop > 0);
    state.open = true;
    state.changed = true;
    return true;
}

void CloseSixelPicture() {
    if (!state.open) {
        return;
    }
    state.open = false;
    state.picture = nullptr;
    LeaveTerminalScreen(); // then what the console wrote meanwhile shows
    if (state.windowTooSmall) {
        // The picture went out whole at its own size, and the terminal cut it.
        state.windowTooSmall = false;
        ConsoleWriteLine("The terminal window (" + std::to_string(state.windowWidth) + " x " +
                         std::to_string(state.windowHeight) + " pixels) is smaller than the map (" +
                         std::to_string(state.width) + " x " + std::to_string(state.height) +
                         " pixels).");
    }
}

void LeaveTerminalRowsForText(bool leave) {
    state.textBeside = leave;
}

void PresentSixelPicture() {
    Present();
}

void SixelPictureChanged() {
    state.changed = true;
}

int SixelScale(int areaWidth, int areaHeight, int width, int height) {
    if (areaWidth <= 0 || areaHeight <= 0 || width <= 0 || height <= 0) {
        return 1;
    }
    return std::max(1, std::min(areaWidth / width, areaHeight / height));
}

std::string EncodeSixel(const std::uint8_t* picture, int width, int height, int scale) {
    const int shownWidth = width * scale;
    const int shownHeight = height * scale;
    // Pixels keep what is under them where no colour is set; every pixel gets one here.
    std::string out =
        "\x1bP0;1;0q\"1;1;" + std::to_string(shownWidth) + ";" + std::to_string(shownHeight);
    for (std::size_t colour = 0; colour < StandardColours.size(); ++colour) {
        const std::uint32_t rgb = StandardColours[colour];
        out += "#" + std::to_string(colour) + ";2;" + std::to_string(Percent(rgb, 16)) + ";" +
               std::to_string(Percent(rgb, 8)) + ";" + std::to_string(Percent(rgb, 0));
    }
    // Per colour, the six bits of each picture column within the band.
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(16 * width));
    for (int bandTop = 0; bandTop < shownHeight; bandTop += 6) {
        std::fill(bits.begin(), bits.end(), 0);
        std::array<bool, 16> used{};
        for (int row = 0; row < 6 && bandTop + row < shownHeight; ++row) {
            const std::uint8_t* line =
                picture + static_cast<std::size_t>((bandTop + row) / scale) * width;
            for (int x = 0; x < width; ++x) {
                const int colour = line[x] & 15;
                used[static_cast<std::size_t>(colour)] = true;
                bits[static_cast<std::size_t>(colour) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(x)] |= static_cast<std::uint8_t>(1 << row);
            }
        }
        if (bandTop > 0) {
            out += '-';
        }
        bool first = true;
        for (int colour = 0; colour < 16; ++colour) {
            if (!used[static_cast<std::size_t>(colour)]) {
                continue;
            }
            if (!first) {
                out += '$'; // back to the band's start for the next colour
            }
            first = false;
            out += '#';
            out += std::to_string(colour);
            const std::uint8_t* columns = bits.data() + static_cast<std::size_t>(colour * width);
            int last = width; // a run of nothing at the end need not be sent
            while (last > 0 && columns[last - 1] == 0) {
                --last;
            }
            for (int x = 0; x < last;) {
                int end = x + 1;
                while (end < last && columns[end] == columns[x]) {
                    ++end;
                }
                AppendRun(out, columns[x], (end - x) * scale);
                x = end;
            }
        }
    }
    out += "\x1b\\";
    return out;
}

} // namespace zorbix
