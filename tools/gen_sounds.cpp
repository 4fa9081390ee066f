// Synthesises the game's sound clips as 16-bit mono WAV files. Deterministic: the same build
// writes the same bytes, so the committed clips can be regenerated and diffed.
//
//   vyr-gen-sounds OUT_DIR     writes catch.wav, friend.wav, treasure.wav, ui_click.wav,
//                              shutter.wav and ambient.wav into OUT_DIR

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

using Buffer = std::vector<double>;

struct Rng {
    std::uint64_t s;
    double Next() {  // uniform in [-1, 1)
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<double>(s >> 11) / static_cast<double>(1ull << 52) - 1.0;
    }
};

Buffer Make(double seconds) {
    return Buffer(static_cast<std::size_t>(seconds * kRate), 0.0);
}

double Time(std::size_t i) {
    return static_cast<double>(i) / kRate;
}

// A struck bell: inharmonic partials, each decaying faster the higher it sits.
void AddBell(Buffer& b, double start, double freq, double amp, double decay) {
    static const double ratios[] = {1.0, 2.0, 2.76, 4.07, 5.43};
    static const double gains[] = {1.0, 0.45, 0.3, 0.16, 0.08};
    auto from = static_cast<std::size_t>(start * kRate);
    for (std::size_t i = from; i < b.size(); ++i) {
        double t = Time(i - from);
        double attack = std::min(1.0, t / 0.004);
        double v = 0;
        for (int p = 0; p < 5; ++p) {
            double d = decay / (1.0 + 0.6 * p);
            v += gains[p] * std::exp(-t / d) * std::sin(2 * kPi * freq * ratios[p] * t);
        }
        b[i] += amp * attack * v;
    }
}

// A soft tone with a few harmonics and a slow attack, for warm notes.
void AddPadNote(Buffer& b, double start, double len, double freq, double amp, double attack,
                double release) {
    auto from = static_cast<std::size_t>(start * kRate);
    auto to = std::min(b.size(), static_cast<std::size_t>((start + len + release) * kRate));
    for (std::size_t i = from; i < to; ++i) {
        double t = Time(i - from);
        double env = std::min(1.0, t / attack);
        if (t > len) env *= std::exp(-(t - len) / (release / 4));
        double vib = 1.0 + 0.003 * std::sin(2 * kPi * 5.0 * t);
        double ph = 2 * kPi * freq * vib * t;
        double v = std::sin(ph) + 0.35 * std::sin(2 * ph) + 0.12 * std::sin(3 * ph) +
                   0.05 * std::sin(4 * ph);
        b[i] += amp * env * v;
    }
}

// Noise through a resonant low-pass whose cutoff moves from f0 to f1: a whoosh.
void AddSweep(Buffer& b, Rng& rng, double start, double len, double f0, double f1, double amp) {
    auto from = static_cast<std::size_t>(start * kRate);
    auto to = std::min(b.size(), static_cast<std::size_t>((start + len) * kRate));
    double low = 0, band = 0;
    for (std::size_t i = from; i < to; ++i) {
        double u = Time(i - from) / len;
        double f = f0 * std::pow(f1 / f0, u);
        double k = 2 * std::sin(kPi * f / kRate);
        double q = 0.35;
        double x = rng.Next();
        low += k * band;
        double high = x - low - q * band;
        band += k * high;
        double env = std::sin(kPi * u);
        b[i] += amp * env * env * band;
    }
}

// Schroeder reverb: parallel combs then series all-passes, mixed in at `wet`.
void Reverb(Buffer& b, double wet, double room) {
    const int combLen[] = {1557, 1617, 1491, 1422};
    const int apLen[] = {225, 556};
    Buffer out(b.size(), 0.0);
    for (int c = 0; c < 4; ++c) {
        Buffer line(combLen[c], 0.0);
        std::size_t pos = 0;
        double damp = 0;
        for (std::size_t i = 0; i < b.size(); ++i) {
            double y = line[pos];
            damp = y * 0.6 + damp * 0.4;
            line[pos] = b[i] + damp * room;
            pos = (pos + 1) % line.size();
            out[i] += y * 0.25;
        }
    }
    for (int a = 0; a < 2; ++a) {
        Buffer line(apLen[a], 0.0);
        std::size_t pos = 0;
        for (double& s : out) {
            double y = line[pos];
            line[pos] = s + y * 0.5;
            s = y - s * 0.5;
            pos = (pos + 1) % line.size();
        }
    }
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = b[i] * (1 - wet) + out[i] * wet;
}

void FadeEdges(Buffer& b, double inSeconds, double outSeconds) {
    auto in = static_cast<std::size_t>(inSeconds * kRate);
    auto out = static_cast<std::size_t>(outSeconds * kRate);
    for (std::size_t i = 0; i < in && i < b.size(); ++i) b[i] *= static_cast<double>(i) / in;
    for (std::size_t i = 0; i < out && i < b.size(); ++i)
        b[b.size() - 1 - i] *= static_cast<double>(i) / out;
}

void Normalize(Buffer& b, double peak) {
    double m = 0;
    for (double s : b) m = std::max(m, std::abs(s));
    if (m > 0)
        for (double& s : b) s *= peak / m;
}

bool WriteWav(const std::filesystem::path& path, const Buffer& b) {
    std::vector<std::uint8_t> out;
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&](std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(t[i]));
    };
    auto dataBytes = static_cast<std::uint32_t>(b.size() * 2);
    out.reserve(44 + dataBytes);
    tag("RIFF");
    u32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(kRate);
    u32(kRate * 2);
    u16(2);
    u16(16);
    tag("data");
    u32(dataBytes);
    for (double s : b) {
        double c = std::clamp(s, -1.0, 1.0);
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(c * 32767))));
    }
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(f);
}

// A spirit caught: a rising whoosh that lands on a bright, open bell chord.
Buffer Catch() {
    Rng rng{0x9e3779b97f4a7c15ull};
    Buffer b = Make(1.6);
    AddSweep(b, rng, 0.0, 0.42, 300, 5200, 0.9);
    AddBell(b, 0.30, 880.0, 0.55, 0.55);
    AddBell(b, 0.34, 1318.5, 0.4, 0.5);
    AddBell(b, 0.38, 1760.0, 0.3, 0.45);
    Reverb(b, 0.35, 0.78);
    FadeEdges(b, 0.005, 0.15);
    Normalize(b, 0.7);
    return b;
}

// A spirit befriended: two warm, softly struck notes a sixth apart, with a faint shimmer above.
Buffer Friend() {
    Buffer b = Make(1.8);
    AddPadNote(b, 0.0, 0.04, 659.25, 0.5, 0.012, 0.7);
    AddPadNote(b, 0.2, 0.08, 1108.73, 0.45, 0.015, 1.1);
    AddBell(b, 0.2, 2217.46, 0.07, 0.6);
    AddBell(b, 0.45, 2637.0, 0.05, 0.5);
    Reverb(b, 0.3, 0.78);
    FadeEdges(b, 0.003, 0.2);
    Normalize(b, 0.7);
    return b;
}

// Something found: a quick pentatonic run of small bells.
Buffer Treasure() {
    Buffer b = Make(1.7);
    const double notes[] = {1046.5, 1174.7, 1318.5, 1568.0, 1760.0, 2093.0};
    for (int i = 0; i < 6; ++i) AddBell(b, 0.065 * i, notes[i], 0.35 + 0.05 * i, 0.35);
    AddBell(b, 0.065 * 6, 2637.0, 0.3, 0.7);
    Reverb(b, 0.35, 0.8);
    FadeEdges(b, 0.002, 0.2);
    Normalize(b, 0.7);
    return b;
}

// A short, soft tick for taps.
Buffer UiClick() {
    Rng rng{0x2545f4914f6cdd1dull};
    Buffer b = Make(0.07);
    for (std::size_t i = 0; i < b.size(); ++i) {
        double t = Time(i);
        double tone = std::sin(2 * kPi * 1750 * t) * std::exp(-t / 0.012);
        double body = std::sin(2 * kPi * 520 * t) * std::exp(-t / 0.02) * 0.5;
        double grit = rng.Next() * std::exp(-t / 0.002) * 0.3;
        b[i] = tone + body + grit;
    }
    FadeEdges(b, 0.0005, 0.01);
    Normalize(b, 0.55);
    return b;
}

// A mechanical shutter: the curtain opening, then closing.
Buffer Shutter() {
    Rng rng{0xd1b54a32d192ed03ull};
    Buffer b = Make(0.32);
    auto clack = [&](double start, double amp, double pitch) {
        auto from = static_cast<std::size_t>(start * kRate);
        double hp = 0, prev = 0;
        for (std::size_t i = from; i < b.size(); ++i) {
            double t = Time(i - from);
            double x = rng.Next();
            hp = 0.85 * (hp + x - prev);
            prev = x;
            double noise = hp * std::exp(-t / 0.012);
            double thump = std::sin(2 * kPi * pitch * t) * std::exp(-t / 0.018);
            b[i] += amp * (noise + 0.8 * thump);
        }
    };
    clack(0.0, 1.0, 180);
    clack(0.11, 0.8, 240);
    FadeEdges(b, 0.0005, 0.05);
    Normalize(b, 0.65);
    return b;
}

// Winter night: wind through empty streets and a low, slowly breathing chord. Every periodic
// part repeats exactly over the clip and the filters are run over two passes, so the clip
// loops without a seam.
Buffer Ambient() {
    constexpr double kLen = 8.0;
    const auto n = static_cast<std::size_t>(kLen * kRate);
    Rng rng{0x94d049bb133111ebull};
    Buffer noise(n);
    for (double& s : noise) s = rng.Next();

    Buffer b(2 * n, 0.0);
    double low = 0, band = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        double t = Time(i);
        // Gusts: cutoff and level swell twice per loop.
        double gust =
            0.5 + 0.5 * std::sin(2 * kPi * t / (kLen / 2)) * std::sin(2 * kPi * t / kLen + 0.7);
        double f = 260 + 520 * gust;
        double k = 2 * std::sin(kPi * f / kRate);
        low += k * band;
        double high = noise[i % n] - low - 0.5 * band;
        band += k * high;
        double wind = band * (0.25 + 0.35 * gust);

        // Frequencies are multiples of 1/kLen Hz so that each completes whole cycles.
        const double chord[] = {146.875, 220.0, 349.25, 523.25};
        const double gains[] = {0.5, 0.35, 0.22, 0.12};
        double pad = 0;
        for (int v = 0; v < 4; ++v) {
            double fq = std::round(chord[v] * kLen) / kLen;
            double breath = 0.7 + 0.3 * std::sin(2 * kPi * t * (v + 1) / kLen + v);
            pad += gains[v] * breath *
                   (std::sin(2 * kPi * fq * t) +
                    0.5 * std::sin(2 * kPi * (fq + 1 / kLen) * t));  // slow beating
        }
        b[i] = wind + 0.1 * pad;
    }
    // Two faint chimes, wrapped so their tails carry over the loop point.
    Buffer chimes(n, 0.0);
    Buffer chimeA = Make(3.0), chimeB = Make(3.0);
    AddBell(chimeA, 0, 1396.9, 0.05, 0.9);
    AddBell(chimeB, 0, 1046.5, 0.04, 0.9);
    auto place = [&](const Buffer& c, double at) {
        auto from = static_cast<std::size_t>(at * kRate);
        for (std::size_t i = 0; i < c.size(); ++i) chimes[(from + i) % n] += c[i];
    };
    place(chimeA, 2.3);
    place(chimeB, 6.9);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] += chimes[i % n];
    Reverb(b, 0.3, 0.82);
    Buffer out(b.begin() + static_cast<std::ptrdiff_t>(n), b.end());
    Normalize(out, 0.5);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    struct Clip {
        const char* name;
        Buffer (*make)();
    };
    const Clip clips[] = {{"catch", Catch},      {"friend", Friend},   {"treasure", Treasure},
                          {"ui_click", UiClick}, {"shutter", Shutter}, {"ambient", Ambient}};
    for (const Clip& c : clips) {
        auto path = dir / (std::string(c.name) + ".wav");
        if (!WriteWav(path, c.make())) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
