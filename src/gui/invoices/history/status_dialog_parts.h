#pragma once

#include <QString>

#include <optional>
#include <string>
#include <vector>

class QDialog;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

// The pieces the two status dialogs (one invoice, many invoices) share, so both keep one look: the
// window frame and heading, the status choices, the notes box and the save/cancel row.
namespace gui::status_dialog {

// Makes `dialog` a fixed, centred, application-modal window that deletes itself when closed, and
// returns its layout with the bold heading already in it.
QVBoxLayout* begin(QDialog* dialog, const QString& object_name, const QString& title, const QString& heading);

// Adds "Select New Status:" and one radio button per status, each named `name_prefix` + status and
// carrying its status in the "status" property; the first is checked.
std::vector<QRadioButton*> add_choices(QDialog* dialog, QVBoxLayout* layout,
                                       const std::vector<QString>& statuses, const QString& name_prefix);

// Adds the optional notes box, named `object_name`, followed by the stretch above the buttons.
QPlainTextEdit* add_notes(QDialog* dialog, QVBoxLayout* layout, const QString& object_name);

// Adds the green save button (labelled "💾 " + `save_text`) and the red "❌ Cancel" button that
// rejects the dialog; returns the save button for the caller to connect.
QPushButton* add_buttons(QDialog* dialog, QVBoxLayout* layout, const QString& save_text,
                         const QString& save_name, const QString& cancel_name);

// The status of the checked choice, empty when none is checked.
QString checked_status(const std::vector<QRadioButton*>& choices);

// The trimmed notes, or nothing when they are blank.
std::optional<std::string> note_of(const QPlainTextEdit* notes);

} // namespace gui::status_dialog
