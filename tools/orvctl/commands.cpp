/*
 * Registers each subcommand together with its action, dispatches to the one the command line chose
 * or to a named fallback, and adds a non-empty check to value-taking options throughout the tree.
 */
#include "commands.h"

#include <algorithm>
#include <string_view>

CLI::App* Commands::add(std::string const& name, std::string const& description, Action action) {
    CLI::App* sub = m_app.add_subcommand(name, description);
    m_actions.emplace_back(sub, std::move(action));
    return sub;
}

// The first loop runs the parsed subcommand; if none was named, the second runs the one named by
// fallback, and with neither the result is 2.
int Commands::run(std::string const& fallback) const {
    for (auto const& [sub, action] : m_actions)
        if (sub->parsed()) return action();
    for (auto const& [sub, action] : m_actions)
        if (sub->get_name() == fallback) return action();
    return kFailed;
}

void RefuseEmptyNames(CLI::App& app) {
    // Free text, where empty says "none".
    static constexpr std::string_view kFreeText[] = {"--description", "TEXT"};
    CLI::Validator const notEmpty(
        [](std::string& value) { return value.empty() ? std::string("is empty") : std::string(); },
        "", "NotEmpty");
    for (CLI::Option* option : app.get_options()) {
        bool freeText = std::find(std::begin(kFreeText), std::end(kFreeText), option->get_name()) !=
                        std::end(kFreeText);
        // Flags take no value; hidden options are taken only to be refused.
        if (option->get_type_size_max() == 0 || option->get_group().empty() || freeText) continue;
        option->check(notEmpty);
    }
    // The predicate accepts every subcommand, so nested ones are covered at any depth.
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; }))
        RefuseEmptyNames(*sub);
}
