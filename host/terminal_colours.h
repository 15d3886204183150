// How many colours the terminal host draws with. The terminal is never asked
// (a late reply would arrive as keys); what the environment says decides:
//
//   KORVELIN_COLORS=16|256|truecolor   the user's choice, over everything
//   COLORTERM=truecolor or 24bit       the terminal says it takes 24-bit colour
//   inside tmux (TMUX set)             the client's RGB or Tc feature, from
//                                      `tmux display -p '#{client_termfeatures}'`
//
// and otherwise what chafa's terminal database knows of TERM.
#pragma once

#include <optional>
#include <string>
#include <string_view>

enum class terminal_colours { indexed_16, indexed_256, truecolor };

// What the host reads, gathered so that the choice can be made (and tested)
// without the real environment. Null: the variable is not set.
struct terminal_colour_environment {
    const char* korvelin_colors = nullptr;
    const char* colorterm = nullptr;
    const char* tmux = nullptr;
    // `tmux display -p '#{client_termfeatures}'`, asked only inside tmux and
    // only when nothing above decided: null when tmux gave no answer.
    const char* (*tmux_features)() = nullptr;
};

struct terminal_colour_choice {
    std::optional<terminal_colours> colours;  // none: keep what TERM is known for
    std::string warning;                      // a line for standard error, or empty
};

terminal_colour_choice choose_terminal_colours(const terminal_colour_environment& env);

// True when a tmux feature list ("256,RGB,title,...") holds RGB or Tc.
bool tmux_features_have_rgb(std::string_view features);

// The real environment, with tmux asked through a child process of its own
// (no shell), its output read for at most a second.
terminal_colour_environment terminal_colour_environment_from_process();
