/*
 * Finds the lag and pulses that describe a subframe's excitation. EstimatePitch takes a rough lag
 * from the weighted speech, SearchPitch looks for the best lag within given bounds, and
 * SearchPulses picks four pulses. Both searches use FilterBackwards, which moves the filtering
 * onto the target, so that a candidate costs a dot product or a few lookups instead of a
 * convolution. PitchTamer keeps a history of its own, which needs one Update per subframe to keep
 * its zones aligned.
 */
#include "codecs/audio/g729/excitation_search.h"

#include "codecs/audio/g729/encoder_tables.h"

namespace korvane::g729 {
namespace {

// Weighted speech scaled to suit the correlations, and split into even and odd samples: only every second one counts.
class DecimatedSpeech {
public:
    struct Peak {
        int lag = 0;
        int32_t correlation = kMin32;
    };

    explicit DecimatedSpeech(const int16_t* speech)
    {
        // Reads kMaxLag samples before the pointer as well as the frame after it.
        for (int n = 0; n < kMaxLag + kFrame; ++n)
            phases_[n % 2][n / 2] = speech[n - kMaxLag];
        const int32_t energy = Energy(phases_[0].data(), kLength);
        // A saturated energy calls for a lower level, a small one for more precision. Both phases
        // get the same shift, though one alone is measured, since odd lags are compared with even
        // ones.
        const int shift = energy == kMax32 ? -3 : energy < (1 << 20) ? 3 : 0;
        for (auto& phase : phases_) {
            for (int16_t& sample : phase)
                sample = Sat16(ShiftLeft(sample, shift));
        }
    }

    void Try(int lag, Peak& best) const
    {
        // Adds up the scaled speech[2i] times speech[2i - lag]; an odd lag takes its delayed
        // samples from the other phase.
        const int32_t correlation = Dot(Delayed(0), Delayed(lag), kFrame / 2);
        if (correlation > best.correlation)
            best = {lag, correlation};
    }

    Peak Search(int lowest, int highest, int step) const
    {
        Peak best = {lowest};
        for (int lag = lowest; lag <= highest; lag += step)
            Try(lag, best);
        return best;
    }

    int16_t Score(Peak peak) const
    {
        // Dividing by the root of the energy makes lags of different loudness comparable; setting
        // the low bit keeps the energy of silence from being 0.
        const int32_t energy = Energy(Delayed(peak.lag), kFrame / 2) | 1;
        return static_cast<int16_t>(MulWideWide(peak.correlation, InverseSqrt(energy)));
    }

private:
    static constexpr int kLength = (kMaxLag + kFrame + 1) / 2;

    const int16_t* Delayed(int lag) const { return &phases_[(kMaxLag - lag) % 2][(kMaxLag - lag) / 2]; }

    std::array<std::array<int16_t, kLength>, 2> phases_{};
};

// A lag gains `bonus` when a longer one looks like its double or its triple.
int16_t FavourSubmultiple(int16_t score, int lag, int longerLag, int16_t bonus)
{
    // A lag of 30 gains from a longer one of 62, as 60 is less than 5 away.
    if (std::abs(2 * lag - longerLag) < 5)
        score = Add(score, bonus);
    if (std::abs(3 * lag - longerLag) < 7)
        score = Add(score, bonus);
    return score;
}

// The correlation of the target with the response at each position, scaled to 13 bits.
Subframe FilterBackwards(const Subframe& target, const Subframe& response)
{
    std::array<int32_t, kSubframe> wide;
    int64_t largest = 0;
    for (int n = 0; n < kSubframe; ++n) {
        wide[n] = Dot(&target[n], response.data(), kSubframe - n);
        largest = std::max(largest, std::abs(int64_t{wide[n]}));
    }
    // Brings the largest value below 2^13, so that four of them add up within 16 bits: 1000000 has
    // a headroom of 11 and, shifted by 7, becomes 7812. The shift is at least 2, however small the
    // values.
    const int shift = 18 - std::min(16, Headroom32(Sat32(largest)));
    Subframe result;
    for (int n = 0; n < kSubframe; ++n)
        result[n] = static_cast<int16_t>(wide[n] >> shift);
    return result;
}

// Maximises correlation^2 / energy over the four pulses, two at a time. Each position's sign is fixed beforehand.
class PulseSearch {
public:
    struct Choice {
        std::array<int, kPulses> positions{};
        int16_t square = -1;
        int16_t energy = 1;

        // Compares two quotients by cross-multiplication, which needs positive energies of the
        // same scale.
        bool Beats(const Choice& other) const { return square * other.energy > other.square * energy; }
    };

    PulseSearch(const Subframe& target, const Subframe& response) : strength_(FilterBackwards(target, response))
    {
        // The signs must be settled before CorrelateResponse, which works them into overlap_. From
        // then on the search deals in magnitudes.
        for (int n = 0; n < kSubframe; ++n) {
            positive_[n] = strength_[n] >= 0;
            strength_[n] = Sat16(std::abs(strength_[n]));
        }
        CorrelateResponse(response);
    }

    bool Positive(int position) const { return positive_[position]; }

    Choice Run() const
    {
        Choice best = {{0, 1, 2, 3}};
        // The passes differ in their starting track, and two of them use track 3 where the other
        // two use track 4.
        for (const auto& tracks : kPulseSearchOrder) {
            const Choice choice = AddSecondPair(FirstPair(tracks[0], tracks[1]), tracks[2], tracks[3]);
            if (choice.Beats(best))
                best = choice;
        }
        return best;
    }

private:
    void CorrelateResponse(Subframe h)
    {
        const int32_t energy = Energy(h.data(), kSubframe);
        // Half the headroom, because the energy grows with the square of the samples.
        const int shift = High(energy) > 32000 ? -1 : Headroom32(energy) / 2;
        for (int16_t& sample : h)
            sample = Sat16(ShiftLeft(sample, shift));
        // The responses to pulses at early and late overlap from late on, over kSubframe - late
        // samples. One running sum therefore yields the pairs of one distance in turn: at distance
        // 5 its first term belongs to 34 and 39. Pairs of unlike sign are stored negated, so the
        // search merely adds.
        for (int distance = 0; distance < kSubframe; ++distance) {
            Accumulator sum;
            for (int n = 0; n + distance < kSubframe; ++n) {
                sum.AddProduct(h[n], h[n + distance]);
                const int late = kSubframe - 1 - n;
                const int early = late - distance;
                int16_t value = High(sum.sum);
                if (distance != 0)
                    value = Mul(value, positive_[early] == positive_[late] ? kMax16 : kMin16);
                overlap_[early][late] = overlap_[late][early] = value;
            }
        }
    }

    static int16_t Square(int correlation) { return Mul(Sat16(correlation), Sat16(correlation)); }

    int Strongest(int track, int except) const
    {
        int best = -1;
        for (int n = track; n < kSubframe; n += kTrackSpacing) {
            if (n != except && (best < 0 || strength_[n] > strength_[best]))
                best = n;
        }
        return best;
    }

    Choice FirstPair(int trackA, int trackB) const
    {
        const int strongest = Strongest(trackA, -1);
        Choice best = {{strongest, trackB}};
        // Two places on the first track against eight on the second make 16 pairs. Their energy is
        // kept at a quarter.
        for (const int a : {strongest, Strongest(trackA, strongest)}) {
            for (int b = trackB; b < kSubframe; b += kTrackSpacing) {
                const Choice choice = {{a, b},
                                       Square(strength_[a] + strength_[b]),
                                       Sat16((overlap_[a][a] + 2 * overlap_[a][b] + overlap_[b][b] + 2) >> 2)};
                if (choice.Beats(best))
                    best = choice;
            }
        }
        return best;
    }

    Choice AddSecondPair(const Choice& pair, int trackC, int trackD) const
    {
        const int a = pair.positions[0];
        const int b = pair.positions[1];
        Choice best = {{a, b, trackC, trackD}};
        for (int c = trackC; c < kSubframe; c += kTrackSpacing) {
            const int correlation = strength_[a] + strength_[b] + strength_[c];
            // Multiplying by 4 undoes the quarter in the pair's energy. The final choices come out
            // at a sixteenth in each pass, so Run may compare them.
            const int energy = 4 * pair.energy + 2 * (overlap_[a][c] + overlap_[b][c]) + overlap_[c][c];
            for (int d = trackD; d < kSubframe; d += kTrackSpacing) {
                const int withPair = (2 * (overlap_[a][d] + overlap_[b][d]) + overlap_[d][d] + 4) >> 3;
                const Choice choice = {{a, b, c, d},
                                       Square(correlation + strength_[d]),
                                       Sat16((energy + 2 * overlap_[c][d] + 8 * withPair + 8) >> 4)};
                if (choice.Beats(best))
                    best = choice;
            }
        }
        return best;
    }

    Subframe strength_;
    std::array<bool, kSubframe> positive_;
    std::array<Subframe, kSubframe> overlap_; // of the responses to two signed pulses
};

} // namespace

int EstimatePitch(const int16_t* weightedSpeech)
{
    const DecimatedSpeech speech(weightedSpeech);
    const auto low = speech.Search(kMinLag, 39, 1);
    const auto middle = speech.Search(40, 79, 1);
    auto high = speech.Search(80, kMaxLag - 1, 2);
    // Try may overwrite high, so the centre is kept for the second call.
    const int coarse = high.lag;
    speech.Try(coarse + 1, high);
    speech.Try(coarse - 1, high);

    constexpr int16_t kQuarter = 8192;
    constexpr int16_t kFifth = 6554;
    const int16_t highScore = speech.Score(high);
    // Goes from long lags to short: a middle lag favoured by the high one backs the low one with
    // its raised score. Equal scores go to the shorter lag further down, which guards against
    // multiples of the true pitch.
    const int16_t middleScore = FavourSubmultiple(speech.Score(middle), middle.lag, high.lag, Mul(highScore, kQuarter));
    const int16_t lowScore = FavourSubmultiple(speech.Score(low), low.lag, middle.lag, Mul(middleScore, kFifth));
    if (highScore > std::max(lowScore, middleScore))
        return high.lag;
    return middleScore > lowScore ? middle.lag : low.lag;
}

PitchLag SearchPitch(int16_t* excitation, const Subframe& target, const Subframe& response, int lowest, int highest,
                     int firstWholeLag)
{
    const Subframe backward = FilterBackwards(target, response);
    PitchLag best = {lowest, 0};
    int32_t bestScore = kMin32;
    const auto consider = [&](PitchLag lag, const int16_t* vector) {
        const int32_t score = Dot(backward.data(), vector, kSubframe);
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    };
    // A lag shorter than the subframe reads on into excitation itself, so what that holds on entry
    // counts.
    for (int lag = lowest; lag <= highest; ++lag)
        consider({lag, 0}, excitation - lag);

    if (best.whole < firstWholeLag) {
        // Starts afresh with the whole lag among the candidates, because the vectors now come from
        // RepeatExcitation. Two sixths are a third of a sample.
        bestScore = kMin32;
        for (const int sixths : {0, -2, 2}) {
            RepeatExcitation(excitation, {best.whole, sixths});
            consider({best.whole, sixths}, excitation);
        }
    }
    // The trials overwrote the subframe, so the winner is built again.
    RepeatExcitation(excitation, best);
    return best;
}

Subframe SearchPulses(const Subframe& target, const Subframe& response, SubframeParameters& parameters)
{
    const PulseSearch search(target, response);
    auto positions = search.Run().positions;
    // BuildPulses expects both the signs and the positions in track order.
    std::ranges::sort(positions, {}, [](int position) { return position % kTrackSpacing; });

    Subframe filtered{};
    parameters.signs = 0;
    for (int i = 0; i < kPulses; ++i) {
        const bool positive = search.Positive(positions[i]);
        parameters.signs |= (positive ? 1 : 0) << i;
        for (int n = positions[i]; n < kSubframe; ++n)
            filtered[n] = (positive ? Add : Sub)(filtered[n], response[n - positions[i]]);
    }
    // The last pulse has two tracks to choose from.
    parameters.positions = positions[0] / kTrackSpacing | positions[1] / kTrackSpacing << 3 |
                           positions[2] / kTrackSpacing << 6 | (positions[3] % kTrackSpacing - 3) << 9 |
                           positions[3] / kTrackSpacing << 10;
    return filtered;
}

bool PitchTamer::NeedsTaming(PitchLag lag) const
{
    constexpr int32_t kLimit = 60000 * kOne;
    constexpr int kInterpolationReach = 10;
    // Finds the past subframes that the lag, widened by the interpolation, can reach: a distance
    // of 100 looks up entries 50 and 108 and so checks zones 1 to 2.
    const int distance = lag.whole + (lag.sixths > 0 ? 1 : 0);
    const int newest = kTamingZones[std::max(0, distance - kSubframe - kInterpolationReach)];
    const int oldest = kTamingZones[distance + kInterpolationReach - 2];
    return *std::max_element(growth_.begin() + newest, growth_.begin() + oldest + 1) > kLimit;
}

void PitchTamer::Update(int16_t pitchGain, int lag)
{
    // An error comes back multiplied by the gain, Q14, and a new one joins it: with a gain of 1 an
    // error of 1 grows to 2.
    const auto grow = [&](int32_t error) { return Sat32(kOne + 2 * int64_t{MulWide(error, pitchGain)}); };
    int32_t worst = 0;
    if (lag < kSubframe) {
        // Such a lag goes round the loop twice within one subframe.
        worst = std::max(grow(growth_[0]), grow(grow(growth_[0])));
    } else {
        for (int zone = kTamingZones[lag - kSubframe]; zone <= kTamingZones[lag - 1]; ++zone)
            worst = std::max(worst, grow(growth_[zone]));
    }
    PushFront(growth_, worst);
}

} // namespace korvane::g729
