#pragma once
// The small pictures of the WebSites windows, drawn here: a task's status (not started, in
// progress, completed) and priority (high, normal, low), shown by the task list and the Task
// Properties dialog alike, and the documents list's check-out and upload states.

#include <QIcon>

namespace kv::website {

// 0 Not Started: an empty grey ring; 1 In Progress: a blue disc half filled; 2 Completed: a green
// disc with a tick. Another value: no picture.
QIcon TaskStatusPicture(int status);
// 0 High: a red arrow up; 1 Normal: a grey bar; 2 Low: a blue arrow down.
QIcon TaskPriorityPicture(int priority);
// The picture of a row of the task list: the status at the left, then the task file's own icon
// (room left free when there is none).
QIcon TaskRowPicture(int status, const QIcon &fileIcon);
inline constexpr int kTaskRowPictureWidth = 34;
// 1 checked out by another user, 4 by this user, 2 upload prevented, 3 and 5 both; another value:
// no picture.
QIcon DocumentStatePicture(int state);

} // namespace kv::website
