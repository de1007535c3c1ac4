// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/song/score.h"

#include "tools/song/synth.h"
#include "xm/xm_format.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

namespace zavex::song {
namespace {

// Frames per tick are 2.5 × 44100 / bpm, so this constant is divided by the tempo; at bpm 125 that
// gives 110250 / 125 = 882 frames.
constexpr std::int64_t kTickFramesTimesBpm = 5 * 44100 / 2;

// Splits on any whitespace, so repeated spaces and tabs give no empty words.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

std::string trim(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// A number as a person writes it: 0.5, 20000.
std::string trimmed(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

// Lines whose first non-space character is '#' are comments; a '#' further along is not treated
// specially here.
bool isBlankOrComment(const std::string& line) {
    const std::string t = trim(line);
    return t.empty() || t[0] == '#';
}

// Reads the score line by line, and index_ is the shared cursor: run steps it, pattern moves it
// forward to take its rows, and fail reports its line. So a pattern's rows are never seen again as
// directives.
class Parser {
public:
    explicit Parser(const std::string& text) {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            // Drops the carriage return of CRLF line ends so keys and values compare equal.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines_.push_back(line);
        }
    }

    Score run() {
        for (index_ = 0; index_ < lines_.size(); ++index_) {
            if (isBlankOrComment(lines_[index_])) continue;
            // The line is not blank, so words gives at least one word and directive may read w[0].
            directive(words(lines_[index_]));
        }
        // Order names and instrument numbers used in cells may refer to things defined further
        // down, so they are resolved only after every line is read.
        finish();
        return std::move(score_);
    }

private:
    [[noreturn]] void fail(const std::string& what) const { throw ScoreError(lineNumber(), what); }
    int lineNumber() const { return int(index_) + 1; }

    // strtol must use the whole text: "12x" leaves end on 'x' and fails, and so does an empty
    // string or a value outside low..high.
    long number(const std::string& text, long low, long high, const char* what) const {
        char* end = nullptr;
        const long v = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || v < low || v > high)
            fail(std::string(what) + " must be a whole number from " + std::to_string(low) +
                 " to " + std::to_string(high) + ", not '" + text + "'");
        return v;
    }

    // Only the syntax is checked here; each setting checks its own range afterwards.
    double real(const std::string& text, const char* what) const {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0') fail(std::string(what) + ": '" + text + "' is no number");
        return v;
    }

    void directive(const std::vector<std::string>& w) {
        const std::string& key = w[0];
        // Reading past the directive's words fails with the key's name instead of indexing out of
        // range.
        auto arg = [&](std::size_t i) -> const std::string& {
            if (i >= w.size()) fail("'" + key + "' needs more values");
            return w[i];
        };
        if (key == "title") {
            const std::string& line = lines_[index_];
            // Takes the rest of the raw line, not just the second word, so "title My Song" keeps
            // the inner space and gives "My Song".
            score_.song.name = trim(line.substr(line.find("title") + 5));
        } else if (key == "channels") {
            score_.song.channels = std::uint16_t(number(arg(1), 1, kXmFileMaxChannels, "channels"));
            // Patterns size their cells by this count, so pattern refuses to run until it is set.
            channelsSet_ = true;
        } else if (key == "speed") {
            score_.song.speed = std::uint16_t(number(arg(1), 1, 31, "speed"));
        } else if (key == "bpm") {
            score_.song.bpm = std::uint16_t(number(arg(1), 32, 255, "bpm"));
        } else if (key == "frequencies") {
            if (arg(1) != "linear" && arg(1) != "amiga") fail("frequencies are linear or amiga");
            score_.song.linearFrequencies = arg(1) == "linear";
        } else if (key == "order") {
            // Several order lines add up in sequence; each name keeps its line so finish can blame
            // the right line for an unknown pattern.
            for (std::size_t i = 1; i < w.size(); ++i) orderNames_.push_back({w[i], lineNumber()});
        } else if (key == "restart") {
            // Only the 0..255 range is checked now; finish checks it against the length of the
            // order list.
            restart_ = int(number(arg(1), 0, 255, "restart"));
        } else if (key == "instrument") {
            instrument(w);
        } else if (key == "volume-envelope" || key == "panning-envelope") {
            // Each envelope line applies to the most recent instrument and replaces its whole
            // envelope of that kind.
            envelope(w, key == "volume-envelope" ? currentInstrument().volumeEnvelope
                                                 : currentInstrument().panningEnvelope);
        } else if (key == "auto-vibrato") {
            autoVibrato(w);
        } else if (key == "fadeout") {
            currentInstrument().fadeout = std::uint16_t(number(arg(1), 0, 4095, "fadeout"));
        } else if (key == "pattern") {
            pattern(w);
        } else {
            fail("unknown word '" + key + "'");
        }
    }

    XmFileInstrument& currentInstrument() {
        if (score_.song.instruments.empty()) fail("no instrument to apply this to");
        return score_.song.instruments.back();
    }

    // Instruments must be declared in order as 1, 2, 3 and so on, with key=value settings after
    // the name. The one sample is synthesized at once, so a later directive can change only
    // instrument fields, not the sound.
    void instrument(const std::vector<std::string>& w) {
        if (w.size() < 3) fail("instrument needs a number and a name");
        const long n = number(w[1], 1, kXmFileMaxInstruments, "instrument number");
        if (n != long(score_.song.instruments.size()) + 1)
            fail("instruments are numbered 1, 2, 3... in order; expected " +
                 std::to_string(score_.song.instruments.size() + 1));
        SynthRecipe r;
        SampleShape shape;
        for (std::size_t i = 3; i < w.size(); ++i) {
            const std::size_t eq = w[i].find('=');
            if (eq == std::string::npos) fail("expected key=value, not '" + w[i] + "'");
            setting(r, shape, w[i].substr(0, eq), w[i].substr(eq + 1));
        }
        XmFileInstrument ins;
        ins.name = w[2];
        ins.samples.push_back(synthesize(r, shape, w[2]));
        score_.song.instruments.push_back(std::move(ins));
    }

    void setting(SynthRecipe& r, SampleShape& shape, const std::string& key,
                 const std::string& value) {
        // Function-local statics, built on the first call and shared by every later instrument.
        static const std::map<std::string, Wave> waves{
            {"pulse", Wave::kPulse}, {"saw", Wave::kSaw},           {"triangle", Wave::kTriangle},
            {"sine", Wave::kSine},   {"supersaw", Wave::kSupersaw}, {"fm", Wave::kFm},
            {"organ", Wave::kOrgan}, {"kick", Wave::kKick},         {"snare", Wave::kSnare},
            {"hat", Wave::kHat}};
        // Maps a key to a pointer to a double member of SynthRecipe, so one branch can set any of
        // these fields.
        static const std::map<std::string, double SynthRecipe::*> reals{
            {"width", &SynthRecipe::width},
            {"cutoff", &SynthRecipe::cutoff},
            {"cutoff-start", &SynthRecipe::cutoffStart},
            {"sweep", &SynthRecipe::sweepMs},
            {"resonance", &SynthRecipe::resonance},
            {"attack", &SynthRecipe::attackMs},
            {"decay", &SynthRecipe::decayMs},
            {"length", &SynthRecipe::lengthMs},
            {"detune", &SynthRecipe::detuneCents},
            {"ratio", &SynthRecipe::ratio},
            {"index", &SynthRecipe::index},
            {"index-start", &SynthRecipe::indexStart},
            {"tone", &SynthRecipe::tone},
            {"tone-end", &SynthRecipe::toneEnd},
            {"gain", &SynthRecipe::gain}};
        if (key == "wave") {
            const auto it = waves.find(value);
            if (it == waves.end()) fail("unknown wave '" + value + "'");
            r.wave = it->second;
        } else if (const auto it = reals.find(key); it != reals.end()) {
            const double v = real(value, key.c_str());
            // Ranges that keep a sample short and its sound sensible.
            static const std::map<std::string, std::pair<double, double>> ranges{
                {"width", {0.01, 0.99}}, {"cutoff", {20, 20000}},  {"cutoff-start", {0, 20000}},
                {"sweep", {0, 10000}},   {"resonance", {0.5, 20}}, {"attack", {0, 2000}},
                {"decay", {0, 10000}},   {"length", {1, 10000}},   {"detune", {1, 100}},
                {"ratio", {0.125, 16}},  {"index", {0, 20}},       {"index-start", {0, 20}},
                {"tone", {20, 2000}},    {"tone-end", {20, 2000}}, {"gain", {0.01, 1}}};
            // Every key in reals has an entry here, so at() finds it; for example "resonance=0.2"
            // fails as below 0.5.
            const auto& [low, high] = ranges.at(key);
            if (v < low || v > high)
                fail(key + " must lie from " + trimmed(low) + " to " + trimmed(high));
            r.*(it->second) = v;
        } else if (key == "harmonics") {
            // A later harmonics= replaces the list. Values are comma-separated, such as
            // "1,0.5,0.25", and an empty part like "1,,2" fails in real.
            r.harmonics.clear();
            std::istringstream in(value);
            for (std::string part; std::getline(in, part, ',');)
                r.harmonics.push_back(real(part, "harmonics"));
        } else if (key == "seed") {
            r.seed = std::uint32_t(number(value, 1, 0x7FFFFFFF, "seed"));
        } else if (key == "bits") {
            if (value != "8" && value != "16") fail("bits are 8 or 16");
            shape.sixteenBit = value == "16";
        } else if (key == "loop") {
            static const std::map<std::string, XmFileLoop> loops{
                {"none", XmFileLoop::kNone},
                {"forward", XmFileLoop::kForward},
                {"pingpong", XmFileLoop::kPingPong}};
            const auto it = loops.find(value);
            if (it == loops.end()) fail("loop is none, forward or pingpong");
            shape.loop = it->second;
        } else if (key == "volume") {
            shape.volume = std::uint8_t(number(value, 0, 64, "volume"));
        } else if (key == "panning") {
            shape.panning = std::uint8_t(number(value, 0, 255, "panning"));
        } else {
            fail("unknown instrument setting '" + key + "'");
        }
    }

    void envelope(const std::vector<std::string>& w, XmFileEnvelope& e) {
        e = XmFileEnvelope{};
        e.enabled = true;
        for (std::size_t i = 1; i < w.size(); ++i) {
            const std::string& t = w[i];
            // rfind at position 0 tests for a prefix; sustain, loop and points may come in any
            // order on the line.
            if (t.rfind("sustain=", 0) == 0) {
                e.sustain = true;
                e.sustainPoint = std::uint8_t(number(t.substr(8), 0, 11, "sustain point"));
            } else if (t.rfind("loop=", 0) == 0) {
                const std::string range = t.substr(5);
                const std::size_t dash = range.find('-');
                if (dash == std::string::npos) fail("loop=FIRST-LAST");
                e.loop = true;
                e.loopStart = std::uint8_t(number(range.substr(0, dash), 0, 11, "loop start"));
                e.loopEnd = std::uint8_t(number(range.substr(dash + 1), 0, 11, "loop end"));
            } else {
                const std::size_t slash = t.find('/');
                if (slash == std::string::npos) fail("envelope points are TICK/VALUE");
                e.points.push_back(
                    {std::uint16_t(number(t.substr(0, slash), 0, 65535, "envelope tick")),
                     std::uint16_t(number(t.substr(slash + 1), 0, 64, "envelope value"))});
            }
        }
        // Checked once all words are read: the point count, ticks starting at 0 and rising
        // strictly, and sustain and loop indices that name existing points. For example "0/64
        // 10/32 sustain=2" has two points and fails.
        const std::size_t n = e.points.size();
        if (n < 2 || n > kXmFileMaxEnvelopePoints) fail("an envelope has 2 to 12 points");
        for (std::size_t i = 0; i < n; ++i)
            if (i == 0 ? e.points[0].tick != 0 : e.points[i].tick <= e.points[i - 1].tick)
                fail("envelope ticks start at 0 and rise");
        if ((e.sustain && e.sustainPoint >= n) ||
            (e.loop && (e.loopStart > e.loopEnd || e.loopEnd >= n)))
            fail("sustain or loop point beyond the envelope's points");
    }

    void autoVibrato(const std::vector<std::string>& w) {
        static const std::map<std::string, std::uint8_t> types{
            {"sine", 0}, {"square", 1}, {"ramp-down", 2}, {"ramp-up", 3}};
        XmFileInstrument& ins = currentInstrument();
        if (w.size() < 2 || !types.count(w[1])) fail("auto-vibrato sine|square|ramp-down|ramp-up");
        ins.vibratoType = types.at(w[1]);
        for (std::size_t i = 2; i < w.size(); ++i) {
            const std::size_t eq = w[i].find('=');
            const std::string key = w[i].substr(0, eq);
            // A word without '=' gives an empty value, which number rejects with the word as its
            // name.
            const std::string value = eq == std::string::npos ? "" : w[i].substr(eq + 1);
            const auto v = std::uint8_t(number(value, 0, 255, key.c_str()));
            if (key == "sweep")
                ins.vibratoSweep = v;
            else if (key == "depth")
                ins.vibratoDepth = v;
            else if (key == "rate")
                ins.vibratoRate = v;
            else
                fail("auto-vibrato takes sweep=, depth= and rate=");
        }
    }

    // Takes the next non-blank, non-comment lines as rows by moving index_ itself; a score ending
    // early points the error at its last line. Cells are row-major, at row × channels + channel.
    void pattern(const std::vector<std::string>& w) {
        if (!channelsSet_) fail("say how many channels there are before the first pattern");
        if (w.size() != 3) fail("pattern NAME ROWS");
        const std::string& name = w[1];
        for (const std::string& known : score_.patternNames)
            if (known == name) fail("a second pattern named '" + name + "'");
        XmFilePattern p;
        p.rows = std::uint16_t(number(w[2], 1, kXmFileMaxRows, "rows"));
        p.cells.assign(std::size_t(p.rows) * score_.song.channels, XmFileCell{});
        for (int row = 0; row < p.rows;) {
            // Blank and comment lines inside a pattern are skipped and do not count as rows.
            if (++index_ >= lines_.size()) {
                index_ = lines_.size() - 1;
                fail("pattern '" + name + "' ends after " + std::to_string(row) + " of " +
                     std::to_string(p.rows) + " rows");
            }
            if (isBlankOrComment(lines_[index_])) continue;
            patternRow(p, row);
            ++row;
        }
        score_.patternNames.push_back(name);
        score_.song.patterns.push_back(std::move(p));
    }

    // Cells are separated by '|'. An optional leading field of digits only must equal the row's
    // index, and any channels after the last given cell stay empty.
    void patternRow(XmFilePattern& p, int row) {
        std::vector<std::string> fields;
        std::istringstream in(lines_[index_]);
        for (std::string f; std::getline(in, f, '|');) fields.push_back(trim(f));
        std::size_t first = 0;
        if (!fields.empty() && !fields[0].empty() &&
            fields[0].find_first_not_of("0123456789") == std::string::npos) {
            if (number(fields[0], 0, kXmFileMaxRows, "row label") != row)
                fail("row labelled " + fields[0] + " is row " + std::to_string(row));
            first = 1;
        }
        const std::size_t channels = score_.song.channels;
        // first is 1 only when fields is not empty, so the subtraction cannot wrap.
        if (fields.size() - first > channels)
            fail("row has " + std::to_string(fields.size() - first) + " cells for " +
                 std::to_string(channels) + " channels");
        for (std::size_t c = 0; first + c < fields.size(); ++c)
            p.cells[std::size_t(row) * channels + c] = cell(fields[first + c]);
    }

    // Up to four words, NOTE INSTRUMENT VOLUME EFFECT; missing trailing words leave that part of
    // the cell zero, and ".." means no instrument.
    XmFileCell cell(const std::string& text) {
        const std::vector<std::string> t = words(text);
        if (t.size() > 4) fail("a cell is NOTE INSTRUMENT VOLUME EFFECT: '" + text + "'");
        XmFileCell c;
        if (t.size() > 0) c.note = note(t[0]);
        if (t.size() > 1 && t[1] != "..") {
            c.instrument = std::uint8_t(number(t[1], 1, kXmFileMaxInstruments, "instrument"));
            // Each instrument number is recorded with its line, because it may be checked only in
            // finish, once every instrument is known.
            usedInstruments_.insert({c.instrument, lineNumber()});
        }
        if (t.size() > 2) c.volumeColumn = volumeColumn(t[2]);
        if (t.size() > 3) effect(t[3], c);
        return c;
    }

    std::uint8_t note(const std::string& t) {
        if (t == "..." || t == "---") return 0;
        if (t == "===" || t == "off") return kXmFileKeyOff;
        // A letter's position is its semitone, with spaces where only sharps sit: C 0, D 2, E 4, F
        // 5, G 7, A 9, B 11.
        static const std::string letters = "C D EF G A B";
        const std::size_t semitone = t.size() == 3 ? letters.find(t[0]) : std::string::npos;
        // A note other than three characters leaves semitone at npos, so the short-circuit stops
        // before t[1] and t[2] are read; E# and B# are refused.
        if (semitone == std::string::npos || (t[1] != '-' && t[1] != '#') || t[2] < '0' ||
            t[2] > '7' || (t[1] == '#' && (t[0] == 'E' || t[0] == 'B')))
            fail("'" + t + "' is no note (C-4, F#2, === for key off, ... for none)");
        // C-4 gives 4×12 + 0 + 1 = 49, and F#2 gives 24 + 5 + 1 + 1 = 31.
        return std::uint8_t((t[2] - '0') * 12 + int(semitone) + (t[1] == '#' ? 1 : 0) + 1);
    }

    // Volume column: vNN sets the volume (0..64); the others take 0..15:
    // d/c slide down/up, b/a fine slide down/up, u vibrato speed, h vibrato
    // depth, p panning, l/r panning slide left/right, g tone portamento.
    std::uint8_t volumeColumn(const std::string& t) {
        if (t == "..." || t == "..") return 0;
        if (t.size() < 2) fail("'" + t + "' is no volume column");
        const std::string digits = t.substr(1);
        // The digits are decimal: v40 gives 0x10 + 40 = 0x38; for the letters, p8 gives 0xC0 + 8 =
        // 0xC8.
        if (t[0] == 'v') return std::uint8_t(0x10 + number(digits, 0, 64, "volume"));
        static const std::map<char, std::uint8_t> bases{
            {'d', 0x60}, {'c', 0x70}, {'b', 0x80}, {'a', 0x90}, {'u', 0xA0},
            {'h', 0xB0}, {'p', 0xC0}, {'l', 0xD0}, {'r', 0xE0}, {'g', 0xF0}};
        const auto it = bases.find(t[0]);
        if (it == bases.end()) fail("'" + t + "' is no volume column");
        return std::uint8_t(it->second + number(digits, 0, 15, "volume column value"));
    }

    // Three characters: a kind of 0-9 or A-Z giving 0 to 35, then two uppercase hex digits. "F06"
    // sets effect 15 with parameter 6, while lowercase hex digits fail.
    void effect(const std::string& t, XmFileCell& c) {
        if (t == "...") return;
        auto hex = [&](char ch) -> int {
            if (ch >= '0' && ch <= '9') return ch - '0';
            if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
            fail("'" + t + "' is no effect (letter or digit, then two hex digits)");
        };
        if (t.size() != 3) fail("'" + t + "' is no effect (letter or digit, then two hex digits)");
        int kind = -1;
        if (t[0] >= '0' && t[0] <= '9')
            kind = t[0] - '0';
        else if (t[0] >= 'A' && t[0] <= 'Z')
            kind = t[0] - 'A' + 10;
        if (kind < 0) fail("'" + t + "' is no effect");
        c.effect = std::uint8_t(kind);
        c.parameter = std::uint8_t(hex(t[1]) * 16 + hex(t[2]));
    }

    void finish() {
        // Errors found here without a line of their own are reported against the score's last
        // line.
        index_ = lines_.empty() ? 0 : lines_.size() - 1;
        XmFileSong& song = score_.song;
        if (song.patterns.empty()) fail("the score has no pattern");
        if (orderNames_.empty()) fail("the score has no order line");
        for (const auto& [name, line] : orderNames_) {
            std::size_t i = 0;
            while (i < score_.patternNames.size() && score_.patternNames[i] != name) ++i;
            if (i == score_.patternNames.size())
                throw ScoreError(line, "order names unknown pattern '" + name + "'");
            song.orders.push_back(std::uint8_t(i));
        }
        // Checked after resolving, against the full list built from every order line.
        if (song.orders.size() > kXmFileMaxOrders) fail("more than 256 order entries");
        if (restart_ >= int(song.orders.size())) fail("restart position beyond the order list");
        song.restartPosition = std::uint16_t(restart_);
        // The first instrument past the declared count that the set holds is reported with its
        // recorded line.
        for (const auto& [instrument, line] : usedInstruments_)
            if (std::size_t(instrument) > song.instruments.size())
                throw ScoreError(line, "no instrument " + std::to_string(instrument));
    }

    std::vector<std::string> lines_;
    std::size_t index_ = 0;
    Score score_;
    bool channelsSet_ = false;
    int restart_ = 0;
    std::vector<std::pair<std::string, int>> orderNames_;
    std::set<std::pair<int, int>> usedInstruments_;
};

// Picks out cells that change speed, tempo, song position, row timing or global volume, which
// soloChannel keeps so a soloed song keeps the timing of the whole.
bool movesPosition(const XmFileCell& c) {
    if (c.effect == kEffectPositionJump || c.effect == kEffectPatternBreak ||
        c.effect == kEffectSpeed || c.effect == kEffectGlobalVolume ||
        c.effect == kEffectGlobalVolumeSlide)
        return true;
    const int sub = c.parameter >> 4;
    return c.effect == kEffectExtended &&
           (sub == kExtendedPatternLoop || sub == kExtendedPatternDelay);
}

} // namespace

Score parseScore(const std::string& text) {
    return Parser(text).run();
}

// With row-major cells, the index modulo the channel count is the channel. Cells of other channels
// lose their note, instrument and volume column, and keep their effect and parameter only when
// movesPosition holds.
void soloChannel(XmFileSong& song, int channel) {
    for (XmFilePattern& p : song.patterns) {
        for (std::size_t i = 0; i < p.cells.size(); ++i) {
            if (int(i % song.channels) == channel) continue;
            XmFileCell& c = p.cells[i];
            c = movesPosition(c) ? XmFileCell{0, 0, 0, c.effect, c.parameter} : XmFileCell{};
        }
    }
}

std::int64_t passFrames(const XmFileSong& song) {
    std::vector<PassSection> sections;
    return passSections(song, sections);
}

// Plays the order list row by row, adding each row's frames, and stops at the first (order, row)
// that was already played and is reached again through a pattern end, jump or break. A section is
// recorded at each such move, and -1 is returned after two hours of frames.
std::int64_t passSections(const XmFileSong& song, std::vector<PassSection>& sections) {
    sections.clear();
    const int length = int(song.orders.size());
    const int channels = song.channels;
    std::set<std::pair<int, int>> played;
    std::vector<int> loopRow(std::size_t(channels), 0), loopCount(std::size_t(channels), 0);
    int speed = song.speed, bpm = song.bpm;
    int order = 0, row = 0;
    // Starting as true records a section at frame 0 for order 0, row 0.
    bool moved = true; // the position came from a pattern end, a jump or a break
    std::int64_t frames = 0;
    // Two hours are 7200 × 44100 = 317,520,000 frames.
    constexpr std::int64_t kLongest = std::int64_t(2) * 3600 * 44100;
    while (frames < kLongest) {
        const bool seen = !played.insert({order, row}).second;
        // Rows replayed by a pattern loop change row without setting moved, so they neither end
        // the pass nor start a section.
        if (seen && moved) return frames;
        if (moved) sections.push_back({frames, order, row});
        const XmFilePattern& p = song.patterns[song.orders[std::size_t(order)]];
        int nextRow = -1, nextOrder = -1, delay = 0;
        bool jumped = false;
        // A pattern loop in an earlier channel may rewrite row, so the cells are read from the row
        // as it was on entry.
        const int rowRead = row;
        for (int ch = 0; ch < channels; ++ch) {
            const XmFileCell& c =
                p.cells[std::size_t(rowRead) * std::size_t(channels) + std::size_t(ch)];
            const int x = c.parameter >> 4, y = c.parameter & 15;
            if (c.effect == kEffectSpeed) {
                // A parameter below 32 sets ticks per row, and any higher value sets the tempo.
                if (c.parameter < 32)
                    speed = c.parameter;
                else
                    bpm = c.parameter;
            } else if (c.effect == kEffectPositionJump) {
                nextRow = 0;
                // A jump past the end of the order list goes to position 0.
                nextOrder = c.parameter >= length ? 0 : c.parameter;
                jumped = true;
            } else if (c.effect == kEffectPatternBreak) {
                // The parameter is read as two decimal digits: 0x16 breaks to row 16, and anything
                // over 63 goes to row 0.
                nextRow = x * 10 + y > 63 ? 0 : x * 10 + y;
                // A jump in an earlier channel keeps its order, so a break after it only chooses
                // the row.
                if (!jumped) nextOrder = order + 1;
                if (nextOrder >= length) nextOrder = 0;
            } else if (c.effect == kEffectExtended && x == kExtendedPatternDelay) {
                // Adds y rows' worth of ticks at the speed as it stands at this channel; a speed
                // change in a later channel does not affect it.
                delay = y * speed;
            } else if (c.effect == kEffectExtended && x == kExtendedPatternLoop) {
                // Each channel has its own loop. y = 0 marks the start; the first y > 0 loads the
                // count and later ones count it down, jumping back while it is non-zero. E62 plays
                // the looped rows three times in all.
                int& count = loopCount[std::size_t(ch)];
                if (y == 0) {
                    loopRow[std::size_t(ch)] = row;
                } else {
                    count = count == 0 ? y : count - 1;
                    if (count != 0) row = loopRow[std::size_t(ch)] - 1;
                }
            }
        }
        // A speed of 0 from an F00 effect still costs one tick, so time always moves forward.
        const int ticks = speed + delay > 0 ? speed + delay : 1;
        // The integer division is done per tick: at bpm 125 a row of speed 6 is 6 × 882 = 5292
        // frames.
        frames += std::int64_t(ticks) * (kTickFramesTimesBpm / bpm);
        if (nextRow < 0) {
            nextRow = row + 1;
            if (nextRow >= p.rows) {
                // After the last order position, play goes on at the song's restart position.
                nextOrder = order + 1 >= length ? song.restartPosition : order + 1;
                nextRow = 0;
            }
        }
        // Set by a jump, a break or a pattern end, the three ways moved is defined to cover.
        moved = nextOrder >= 0;
        if (moved) order = nextOrder;
        row = nextRow;
        // A break target past the next pattern's last row falls back to row 0.
        if (row >= song.patterns[song.orders[std::size_t(order)]].rows) row = 0;
    }
    return -1;
}

} // namespace zavex::song
