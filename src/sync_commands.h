#pragma once
// The seven commands that run at once on the shell's main thread: the job list, cancelling and
// deleting jobs, clearing finished ones, the settings and the capabilities.

#include "commands.h"

namespace tarvolin {

Reply list_jobs_command(App app, const CallBody& body);
Reply cancel_job_command(App app, const CallBody& body);
Reply delete_job_command(App app, const CallBody& body);
Reply clear_finished_command(App app, const CallBody& body);
Reply capabilities_command(App app, const CallBody& body);
Reply get_settings_command(App app, const CallBody& body);
Reply save_settings_command(App app, const CallBody& body);

}  // namespace tarvolin
