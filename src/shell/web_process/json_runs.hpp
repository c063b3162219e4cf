// Cut points of a JSON array's text: its elements gathered into runs of about a given size, each
// run cut between two elements, so that a large array can be parsed run by run, its text given
// back as each run is done. Only the cut points are checked here (the brackets around the array,
// strings and nesting, no empty run); the parser checks each run, a NUL in it included.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace shell::web_process {

// A run: the bytes [begin, end) of the text, one or more whole elements with the commas between
// them, without the array's brackets and without the commas that cut it from its neighbours.
struct Run {
    std::size_t begin;
    std::size_t end;
};

// The runs of `text` when it is one array with nothing but JSON white space around it: one run
// for an array of at most `run_bytes`, an empty run for an empty array. nullopt for any other
// text (an object, a scalar, something after the array, an unclosed string or bracket).
std::optional<std::vector<Run>> array_runs(std::string_view text, std::size_t run_bytes);

}  // namespace shell::web_process
