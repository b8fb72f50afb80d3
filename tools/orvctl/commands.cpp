#include "commands.h"

CLI::App* Commands::add(std::string const& name, std::string const& description, Action action) {
    CLI::App* sub = m_app.add_subcommand(name, description);
    m_actions.emplace_back(sub, std::move(action));
    return sub;
}

int Commands::run(std::string const& fallback) const {
    for (auto const& [sub, action] : m_actions)
        if (sub->parsed()) return action();
    for (auto const& [sub, action] : m_actions)
        if (sub->get_name() == fallback) return action();
    return kFailed;
}
