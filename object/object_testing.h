// For tests: whether the Event system is running.
#pragma once

bool EventSystem_Running();
