// The work budget: how much a single job (one command, one picture, one
// export) may make of each kind of work before it is refused. A well-formed
// document of a few hundred bytes can still ask for a chain hundreds of metres
// long, a rack of thousands of teeth or a metre-thick helical gear; rather
// than run out of memory, the job stops with one sentence that names what is
// too large and by how much.
//
// The limits are decided here, once, and charged where the work is made. They
// sit far above every real design (a 1000-gear train, a 2 m chain, every
// reference design uses well under a tenth of each) and far enough below what
// fits in 1.5 GB of address space that a job refused at its limit has never
// come near it.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace tw::model::budget {

enum class Work {
    OutlineSegments,  // curve segments of the outlines a job gathers or draws
    FlattenedPoints,  // points of outlines cut into straight pieces
    MeshTriangles,    // triangles of the solids a job builds
    ChainLinks,       // chain links and belt teeth placed along their paths
    RackTeeth,        // teeth of the racks a job builds
    ExportBytes,      // size of one exported file
    PicturePixels,    // pixels of one picture
    SweepSteps,       // angles of a sweep times the parts that move in it
};
inline constexpr int kWorkKinds = 8;

/// Outline segments: an involute tooth has about a dozen, so this is some 300 000
/// teeth, each kept as four control points.
inline constexpr std::uint64_t kMaxOutlineSegments = 4'000'000;
/// Flattened points: 16 bytes each, some 320 MB at the limit.
inline constexpr std::uint64_t kMaxFlattenedPoints = 20'000'000;
/// Triangles: a binary STL of this many is 250 MB; the mesh beside it about as much.
inline constexpr std::uint64_t kMaxMeshTriangles = 5'000'000;
/// Chain links and belt teeth: a 2 m chain has 315 links at the finest pitch.
inline constexpr std::uint64_t kMaxChainLinks = 200'000;
/// Rack teeth: a rack shown whole has at most 1000.
inline constexpr std::uint64_t kMaxRackTeeth = 100'000;
/// One exported file.
inline constexpr std::uint64_t kMaxExportBytes = 256ull << 20;
/// One picture: about 6300 pixels square, 160 MB of colour.
inline constexpr std::uint64_t kMaxPicturePixels = 40'000'000;
/// A sweep's steps: one per angle and moving part.
inline constexpr std::uint64_t kMaxSweepSteps = 2'000'000;

/// The limit of one kind of work.
std::uint64_t limitOf(Work work);

/// The sentence that refuses a job: "This export would have 212 million
/// triangles; the limit is 5 million. Raise the curve tolerance or export fewer
/// parts." `atLeast` when the amount is what was counted before the job stopped.
std::string tooLargeSentence(std::string_view subject, Work work, std::uint64_t amount,
                             bool atLeast);

/// A job given up with one sentence for the user; caught where the job was opened.
class Refused : public std::exception {
  public:
    explicit Refused(std::string sentence) : sentence_(std::move(sentence)) {}
    const char* what() const noexcept override { return sentence_.c_str(); }

  private:
    std::string sentence_;
};

/// Thrown by `charge` when an open job goes past a limit.
class TooLarge : public Refused {
  public:
    TooLarge(Work work, std::uint64_t amount, std::string sentence)
        : Refused(std::move(sentence)), work_(work), amount_(amount) {}
    Work work() const { return work_; }
    std::uint64_t amount() const { return amount_; }

  private:
    Work work_;
    std::uint64_t amount_;
};

/// One job's counts on this thread, from construction to destruction. Jobs
/// nest: an inner job counts apart and the outer one resumes after it. With no
/// job open nothing is counted or refused (the window, which draws at the
/// detail the screen shows, and the tests of single builders).
class Job {
  public:
    /// `subject` begins the sentence: "This export", "This picture"…
    explicit Job(std::string subject);
    ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    std::uint64_t spent(Work work) const { return spent_[static_cast<int>(work)]; }

  private:
    friend void charge(Work, std::uint64_t);
    std::string subject_;
    std::uint64_t spent_[kWorkKinds] = {};
    Job* outer_ = nullptr;
};

/// Counts `amount` more of `work` against the open job, before the work is
/// made; throws TooLarge when that goes past the limit.
void charge(Work work, std::uint64_t amount);

/// Refuses at once, without counting, when one request alone is past a limit
/// (a picture's size, a sweep's length): the sentence then gives the exact amount.
void require(std::string_view subject, Work work, std::uint64_t amount);

}  // namespace tw::model::budget
