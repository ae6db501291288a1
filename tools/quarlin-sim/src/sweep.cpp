/*
 * Parses the sweep's command-line values, builds the grid of scenario cells, and writes and reads
 * back the CSV rows and cell lists a sweep uses. parseAxis turns a start:stop:step range or a
 * comma list into one axis, and gridCells crosses four axes into cells. classify and sweepRow
 * judge each cell's Tracking against the tolerances from parseTolerances and format the cell's
 * row. cellsText writes the same rpm,psi,iq,ramp text that parseCells reads, and
 * Tolerances::arguments gives options that parseTolerances reads. Bad input ends in usageFail.
 */
#include "sweep.h"

#include <cmath>
#include <cstdio>

#include "failure.h"
#include "floats.h"

namespace quarlin_sim {

namespace {

// Always returns at least one part. Empty text gives one empty part, and a separator at either end
// or two in a row gives an empty part there, so "a::b" splits into a, an empty part and b.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// The message quotes both the piece and the whole value it came from, and infinities and NaN are
// refused even when they parse.
double finiteNumber(std::string_view option, std::string_view whole, std::string_view part) {
    const auto value = readDouble(part);
    if (!value) usageFail(std::string(option) + ": \"" + std::string(part) + "\" in \"" + std::string(whole) + "\" is not a number");
    if (!std::isfinite(*value)) usageFail(std::string(option) + ": every value must be finite");
    return *value;
}

// start + i*step carries the rounding of every binary step ("0.1:0.3:0.1"
// gives 0.30000000000000004); the value the user meant is the one with
// twelve significant digits when that is within a billionth of a step.
double rangeValue(double start, double step, size_t i) {
    // Index 0 is start exactly. For 0.1:0.3:0.1 at i = 2, raw is 0.30000000000000004 and %.12g
    // prints 0.3; the difference is far under 1e-9 * 0.1, so 0.3 is returned.
    if (i == 0) return start;
    const double raw = start + static_cast<double>(i) * step;
    char text[32];
    std::snprintf(text, sizeof text, "%.12g", raw);
    const auto tidy = readDouble(text);
    return tidy && std::abs(*tidy - raw) <= 1e-9 * std::abs(step) ? *tidy : raw;
}

}  // namespace

std::vector<double> parseAxis(std::string_view option, std::string_view text) {
    const std::string name(option);
    std::vector<double> values;
    // Any colon makes the text a range; otherwise it is a comma list, kept in the given order with
    // duplicates included.
    if (text.find(':') != std::string_view::npos) {
        const auto parts = split(text, ':');
        if (parts.size() != 3) usageFail(name + ": \"" + std::string(text) + "\" is not start:stop:step");
        const double start = finiteNumber(option, text, parts[0]);
        const double stop = finiteNumber(option, text, parts[1]);
        const double step = finiteNumber(option, text, parts[2]);
        if (step == 0.0) usageFail(name + ": the step of \"" + std::string(text) + "\" is zero");
        // The 1e-9 keeps a stop that binary rounding lands just short of. For 0.1:0.3:0.1, (stop -
        // start) / step is 1.9999999999999998, which floors to 2 only with the nudge, giving three
        // values. A negative step counts down, so 10:0:-5 gives 10, 5, 0.
        const double count = std::floor((stop - start) / step + 1e-9) + 1.0;
        // A step that points away from stop makes the count 0 or less: 0:10:-1 gives -9.
        if (count < 1.0) usageFail(name + ": \"" + std::string(text) + "\" steps away from its stop");
        // The negated test also rejects a count that is not a number. An infinite count, from an
        // overflowing stop - start, fails as a count above the bound.
        if (!(count <= static_cast<double>(kMaxSweepCells))) {
            usageFail(name + ": \"" + std::string(text) + "\" has more than " + std::to_string(kMaxSweepCells) + " values");
        }
        for (size_t i = 0; i < static_cast<size_t>(count); ++i) values.push_back(rangeValue(start, step, i));
        return values;
    }
    for (std::string_view part : split(text, ',')) values.push_back(finiteNumber(option, text, part));
    return values;
}

std::vector<SweepCell> gridCells(std::span<const double> rpm, std::span<const double> psi,
                                 std::span<const double> iq, std::span<const double> ramp) {
    double size = 1.0;
    // The product is taken in double so that four large axis sizes cannot wrap around before the
    // bound check. An empty axis gives zero cells.
    for (size_t n : {rpm.size(), psi.size(), iq.size(), ramp.size()}) size *= static_cast<double>(n);
    if (size > static_cast<double>(kMaxSweepCells)) {
        usageFail("the grid has " + doubleText(size) + " cells, more than " + std::to_string(kMaxSweepCells));
    }
    std::vector<SweepCell> cells;
    cells.reserve(static_cast<size_t>(size));
    // rpm varies slowest and ramp fastest. Two rpm values with ramps 1 and 2 give cells in the
    // order (r1,…,1), (r1,…,2), (r2,…,1), (r2,…,2).
    for (double r : rpm) {
        for (double p : psi) {
            for (double i : iq) {
                for (double t : ramp) cells.push_back({r, p, i, t});
            }
        }
    }
    return cells;
}

double Tolerances::speedFor(double rpm) const {
    // A percentage is taken of the cell's own |rpm| and never falls below 1 rpm. For example, 5%
    // gives 50 at 1000 rpm but 1 at 10 rpm, where the raw value would be 0.5.
    return speedInPercent ? std::max(speed / 100.0 * std::abs(rpm), 1.0) : speed;
}

std::vector<std::string> Tolerances::arguments() const {
    // The same options parseTolerances reads, with the % suffix restored when the speed tolerance
    // is a percentage.
    return {"--angle-tol", doubleText(angle), "--speed-tol", doubleText(speed) + (speedInPercent ? "%" : "")};
}

Tolerances parseTolerances(std::optional<std::string> angle, std::optional<std::string> speed) {
    Tolerances tolerances;
    if (angle) {
        tolerances.angle = finiteNumber("--angle-tol", *angle, *angle);
        if (tolerances.angle <= 0.0) usageFail("--angle-tol must be above 0");
    }
    if (speed) {
        std::string_view text = *speed;
        // A trailing % marks the speed tolerance as a percentage. It is removed before the number
        // is read, while messages still quote the text as given.
        tolerances.speedInPercent = !text.empty() && text.back() == '%';
        if (tolerances.speedInPercent) text.remove_suffix(1);
        tolerances.speed = finiteNumber("--speed-tol", *speed, text);
        if (tolerances.speed <= 0.0) usageFail("--speed-tol must be above 0");
    }
    return tolerances;
}

const char* className(CellClass cellClass) {
    switch (cellClass) {
        case CellClass::tracks: return "tracks";
        case CellClass::losesLock: return "loses-lock";
        case CellClass::diverges: return "diverges";
    }
    // Reached only for a value outside the three named classes.
    return "";
}

CellClass classify(const Tracking& tracking, double rpm, const Tolerances& tolerances) {
    // Divergence outranks both error bounds. Tracking needs at least one counted step and both
    // errors strictly under their tolerances, so a cell with nothing counted loses lock.
    if (tracking.divergedAt()) return CellClass::diverges;
    const bool within = tracking.counted() > 0 && tracking.largestAngleError() < tolerances.angle &&
                        tracking.largestSpeedError() < tolerances.speedFor(rpm);
    return within ? CellClass::tracks : CellClass::losesLock;
}

std::string sweepHeader() { return "rpm,psi,iq,ramp,class,angle_error,speed_error_rpm,diverged_at_step\n"; }

std::string cellText(const SweepCell& cell) {
    return doubleText(cell.rpm) + ',' + doubleText(cell.psi) + ',' + doubleText(cell.iq) + ',' + doubleText(cell.ramp);
}

std::string sweepRow(const SweepCell& cell, const Tracking& tracking, const Tolerances& tolerances) {
    std::string row = cellText(cell) + ',' + className(classify(tracking, cell.rpm, tolerances)) + ',';
    // With no counted step, the angle and speed fields are left empty, which keeps the row at the
    // header's eight fields.
    if (tracking.counted() > 0) {
        row += doubleText(tracking.largestAngleError()) + ',' + doubleText(tracking.largestSpeedError());
    } else {
        row += ',';
    }
    row += ',';
    // The last field stays empty when the cell never diverged.
    if (auto step = tracking.divergedAt()) row += std::to_string(*step);
    return row + '\n';
}

std::string_view rowClass(std::string_view row) {
    const auto fields = split(row, ',');
    // Field 4 is the class in sweepHeader's column order; a row with fewer than five fields gives
    // an empty view.
    return fields.size() > 4 ? fields[4] : std::string_view();
}

std::string cellsText(std::span<const SweepCell> cells) {
    std::string text;
    for (const auto& cell : cells) {
        // Cells are joined by ';' and their values by ',', the form that parseCells reads back.
        if (!text.empty()) text += ';';
        text += cellText(cell);
    }
    return text;
}

std::vector<SweepCell> parseCells(std::string_view text) {
    std::vector<SweepCell> cells;
    // Empty text still yields one empty part, which fails the four-value check, so --cells cannot
    // be empty.
    for (std::string_view part : split(text, ';')) {
        const auto values = split(part, ',');
        if (values.size() != 4) usageFail("--cells: \"" + std::string(part) + "\" is not rpm,psi,iq,ramp");
        cells.push_back({finiteNumber("--cells", part, values[0]), finiteNumber("--cells", part, values[1]),
                         finiteNumber("--cells", part, values[2]), finiteNumber("--cells", part, values[3])});
    }
    // The cell limit is checked only after every cell has parsed.
    if (cells.size() > kMaxSweepCells) usageFail("--cells: more than " + std::to_string(kMaxSweepCells) + " cells");
    return cells;
}

}  // namespace quarlin_sim
