/*
 * Turns the --shard text into a worker's index and count. An explicit K/N is checked and returned
 * without reading the environment. For auto, exactly one engine's variable must be set, and it
 * decides how the index is computed. The count is one optional that passes through its sources in
 * turn (the text after the slash, SONVEY_SHARD_COUNT, then Slurm's variables), with Agree
 * comparing each later value to the earlier one. Bad input leaves as a UsageError.
 */
#include "cli/batch/Shard.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "cli/Arguments.h"

namespace cli {

namespace {

// A whole number of nothing but digits, below 2^31; nullopt otherwise.
std::optional<std::size_t> Count(const std::string& text) {
    // strtoull would accept leading spaces and a sign, so the digits are checked first. Ten digits
    // at most keep its result within 64 bits.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (value >= (1ull << 31)) return std::nullopt;
    return static_cast<std::size_t>(value);
}

class Variables {
public:
    explicit Variables(const Environment& environment) : m_environment(environment) {}

    // A variable set to an empty string counts as set here, and Number then refuses its value.
    bool Has(const char* name) const { return m_environment(name) != nullptr; }

    // The variable as a whole number; nullopt when it is not set; a usage error when it is not a number.
    std::optional<std::size_t> Number(const char* name) const {
        const char* value = m_environment(name);
        if (!value) return std::nullopt;
        const std::optional<std::size_t> number = Count(value);
        if (!number) throw UsageError{"--shard auto: " + std::string(name) + " is '" + value + "', not a whole number"};
        return number;
    }

    // `why` opens the error message with the fact that makes the variable necessary.
    std::size_t Required(const char* name, const char* why) const {
        const std::optional<std::size_t> number = Number(name);
        if (!number) throw UsageError{"--shard auto: " + std::string(why) + " but " + name + " is not set"};
        return *number;
    }

private:
    // Held by reference, so the Environment must outlive this object.
    const Environment& m_environment;
};

// A count found in two places must be the same.
void Agree(std::optional<std::size_t>& count, std::size_t found, const std::string& where) {
    // An empty count takes `found` as it is. After auto/4, a SLURM_ARRAY_TASK_COUNT of 5 throws.
    if (count && *count != found)
        throw UsageError{"--shard auto: " + where + " gives " + std::to_string(found) + " workers, but " +
                         std::to_string(*count) + " was given too"};
    count = found;
}

// For tasks 1 to 9 by step 2, ID 5 gives index (5 - 1) / 2 = 2 and count (9 - 1) / 2 + 1 = 5.
Shard FromSlurm(const Variables& v, std::optional<std::size_t> count) {
    const char* why = "SLURM_ARRAY_TASK_ID is set";
    // The dereference relies on ReadShard having found this variable set; a malformed value throws
    // inside Number.
    const std::size_t id = *v.Number("SLURM_ARRAY_TASK_ID");
    const std::size_t lowest = v.Required("SLURM_ARRAY_TASK_MIN", why);
    const std::size_t step = v.Number("SLURM_ARRAY_TASK_STEP").value_or(1);
    if (step == 0) throw UsageError{"--shard auto: SLURM_ARRAY_TASK_STEP is 0"};
    // The order matters: the subtraction is unsigned and would wrap for an ID below the lowest.
    if (id < lowest || (id - lowest) % step != 0)
        throw UsageError{"--shard auto: SLURM_ARRAY_TASK_ID " + std::to_string(id) +
                         " is not a task of the array from SLURM_ARRAY_TASK_MIN " + std::to_string(lowest) +
                         " by SLURM_ARRAY_TASK_STEP " + std::to_string(step)};
    if (const std::optional<std::size_t> tasks = v.Number("SLURM_ARRAY_TASK_COUNT"))
        Agree(count, *tasks, "SLURM_ARRAY_TASK_COUNT");
    if (const std::optional<std::size_t> highest = v.Number("SLURM_ARRAY_TASK_MAX")) {
        if (*highest < lowest) throw UsageError{"--shard auto: SLURM_ARRAY_TASK_MAX is below SLURM_ARRAY_TASK_MIN"};
        // The division rounds down, so a highest ID off the step still counts right: 0 to 10 by 4
        // gives 3 tasks (0, 4, 8).
        Agree(count, (*highest - lowest) / step + 1, "SLURM_ARRAY_TASK_MAX");
    }
    if (!count)
        throw UsageError{
            "--shard auto: SLURM_ARRAY_TASK_ID is set but neither SLURM_ARRAY_TASK_COUNT nor "
            "SLURM_ARRAY_TASK_MAX is"};
    return {(id - lowest) / step, *count};
}

}  // namespace

Shard ReadShard(const std::string& text, const Environment& environment) {
    const auto slash = text.find('/');
    // Without a slash, substr takes the whole text, so "auto" and "auto/4" both give "auto".
    const std::string first = text.substr(0, slash);
    std::optional<std::size_t> count;
    if (slash != std::string::npos) {
        count = Count(text.substr(slash + 1));
        if (!count || *count == 0)
            throw UsageError{"--shard needs K/N with N a whole number from 1, auto or auto/N, not '" + text + "'"};
    }
    if (first != "auto") {
        const std::optional<std::size_t> index = Count(first);
        // A bare number such as "3" ends here, as it has no count.
        if (!index || !count)
            throw UsageError{"--shard needs K/N (K from 0 to N-1), auto or auto/N, not '" + text + "'"};
        if (*index >= *count)
            throw UsageError{"--shard " + text +
                             ": K counts from 0 to N-1 (GNU parallel's {%} and {#} count from 1: "
                             "give --shard auto/N, which reads PARALLEL_SEQ)"};
        return {*index, *count};
    }
    const Variables v(environment);
    std::vector<std::string> engines;
    for (const char* name : {"SLURM_ARRAY_TASK_ID", "JOB_COMPLETION_INDEX", "PARALLEL_SEQ"})
        if (v.Has(name)) engines.push_back(name);
    if (engines.empty())
        throw UsageError{
            "--shard auto: none of SLURM_ARRAY_TASK_ID, JOB_COMPLETION_INDEX and PARALLEL_SEQ is set; "
            "give --shard K/N"};
    if (engines.size() > 1)
        throw UsageError{"--shard auto: both " + engines[0] + " and " + engines[1] + " are set; give --shard K/N"};
    // Read before the engines part ways, so it is checked against auto/N under Slurm too.
    if (const std::optional<std::size_t> given = v.Number("SONVEY_SHARD_COUNT")) {
        if (*given == 0) throw UsageError{"--shard auto: SONVEY_SHARD_COUNT is 0"};
        Agree(count, *given, "SONVEY_SHARD_COUNT");
    }
    if (engines[0] == "SLURM_ARRAY_TASK_ID") return FromSlurm(v, count);
    const bool kubernetes = engines[0] == "JOB_COMPLETION_INDEX";
    const std::size_t number = *v.Number(engines[0].c_str());
    if (!count)
        throw UsageError{"--shard auto: " + engines[0] +
                         " is set but the number of workers is not: give --shard auto/N or set SONVEY_SHARD_COUNT"};
    if (!kubernetes && number == 0) throw UsageError{"--shard auto: PARALLEL_SEQ is 0; GNU parallel counts from 1"};
    // PARALLEL_SEQ 1 becomes index 0; the zero check above keeps the subtraction from wrapping.
    const std::size_t index = kubernetes ? number : number - 1;
    if (index >= *count)
        throw UsageError{"--shard auto: " + engines[0] + " is " + std::to_string(number) + ", past the " +
                         std::to_string(*count) + " workers"};
    return {index, *count};
}

}  // namespace cli
