// The work budget's counters and the message of a refused job.
#include "model/work_budget.h"

#include <fmt/format.h>

namespace tw::model::budget {

namespace {

// The innermost open job on this thread, null when none is open. Jobs form a stack through
// `outer_`, with this as its top.
thread_local Job* current = nullptr;

struct Kind {
    const char* noun;
    const char* advice;
};

// Indexed by the numeric value of `Work`, so the rows must stay in the order of that enum.
constexpr Kind kKinds[kWorkKinds] = {
    {"outline segments", "Draw or export fewer parts, or parts with fewer teeth."},
    {"flattened points", "Raise the curve tolerance or export fewer parts."},
    {"triangles", "Raise the curve tolerance or export fewer parts."},
    {"chain links and belt teeth", "Shorten the chains and belts, or export fewer of them."},
    {"rack teeth", "Shorten the racks or their end margins."},
    {"bytes", "Export fewer parts."},
    {"pixels", "Ask for a smaller picture."},
    {"steps (angles times moving parts)", "Ask for fewer angles."},
};

// "212 million", "3.5 million", "40 thousand", "750".
std::string count(std::uint64_t n) {
    const double v = static_cast<double>(n);
    // Three significant digits: 212,400,000 gives "212 million". Below 10,000 the number is
    // written out in full.
    if (n >= 1'000'000) return fmt::format("{:.3g} million", v / 1e6);
    if (n >= 10'000) return fmt::format("{:.3g} thousand", v / 1e3);
    return std::to_string(n);
}

std::string megabytes(std::uint64_t n) {
    // A megabyte here is 2^20 bytes, so the export limit of `256 << 20` reads "256 MB".
    return fmt::format("{:.0f} MB", static_cast<double>(n) / (1 << 20));
}

}  // namespace

std::uint64_t limitOf(Work work) {
    switch (work) {
        case Work::OutlineSegments:
            return kMaxOutlineSegments;
        case Work::FlattenedPoints:
            return kMaxFlattenedPoints;
        case Work::MeshTriangles:
            return kMaxMeshTriangles;
        case Work::ChainLinks:
            return kMaxChainLinks;
        case Work::RackTeeth:
            return kMaxRackTeeth;
        case Work::ExportBytes:
            return kMaxExportBytes;
        case Work::PicturePixels:
            return kMaxPicturePixels;
        case Work::SweepSteps:
            return kMaxSweepSteps;
    }
    // Reached only by a value outside the enum; a limit of zero then refuses any amount above
    // zero.
    return 0;
}

std::string tooLargeSentence(std::string_view subject, Work work, std::uint64_t amount,
                             bool atLeast) {
    const Kind& k = kKinds[static_cast<int>(work)];
    // A job stopped as it passed the limit knows only that much.
    if (atLeast && amount < limitOf(work) + limitOf(work) / 100) {
        // Within 1% of the limit, rounding could make both figures look equal: 5,001,000 triangles
        // would read "at least 5 million; the limit is 5 million". Below 5,050,000 the sentence
        // therefore names only the limit.
        const std::string limit = work == Work::ExportBytes ? megabytes(limitOf(work))
                                                            : count(limitOf(work)) + " " + k.noun;
        return fmt::format("{} would {} more than the limit of {}. {}", subject,
                           work == Work::ExportBytes ? "be" : "have", limit, k.advice);
    }
    const char* more = atLeast ? "at least " : "";
    if (work == Work::ExportBytes)
        return fmt::format("{} would be {}{}; the limit is {}. {}", subject, more,
                           megabytes(amount), megabytes(limitOf(work)), k.advice);
    return fmt::format("{} would have {}{} {}; the limit is {}. {}", subject, more, count(amount),
                       k.noun, count(limitOf(work)), k.advice);
}

Job::Job(std::string subject) : subject_(std::move(subject)), outer_(current) {
    // `outer_` has already taken the previous job in the initialiser list; setting this first
    // would lose it.
    current = this;
}

Job::~Job() {
    // Also runs while an exception unwinds, so the outer job is current again in the handler. Jobs
    // must close in reverse order of opening, on the thread that opened them. The inner counts are
    // not added to the outer job.
    current = outer_;
}

void charge(Work work, std::uint64_t amount) {
    Job* job = current;
    if (!job) return;
    std::uint64_t& spent = job->spent_[static_cast<int>(work)];
    const std::uint64_t limit = limitOf(work);
    // Saturates instead of wrapping, since a wrapped sum would look small and pass the check
    // below.
    spent = amount > UINT64_MAX - spent ? UINT64_MAX : spent + amount;
    // Reaching the limit exactly is allowed. The total stays raised after the throw, so further
    // charges of this kind to the same job throw too.
    if (spent > limit)
        throw TooLarge(work, spent, tooLargeSentence(job->subject_, work, spent, true));
}

void require(std::string_view subject, Work work, std::uint64_t amount) {
    // Needs no open job and leaves the counts of one untouched.
    if (amount > limitOf(work))
        throw TooLarge(work, amount, tooLargeSentence(subject, work, amount, false));
}

}  // namespace tw::model::budget
