#pragma once
// The open and save file dialogs.

#include "vcl/classes.h"
#include "vcl/modal.h"

#include <memory>
#include <string>
#include <vector>

class QFileDialog;

namespace vcl {

// One entry of a dialog's filter: the description shown and its patterns
// ("*.SMT", or several joined by ';').
struct FilterEntry {
    std::string description;
    std::string patterns;
};

// Splits "Description|pattern|Description|pattern..." into its entries.
std::vector<FilterEntry> parseFilter(const std::string& filter);

// `name`, with "." and `extension` added when its last part has no extension.
std::string withDefaultExtension(const std::string& name, const std::string& extension);

class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* owner);

    // Without the dot; added as given to a chosen name that has no extension
    // and names nothing that exists.
    std::string DefaultExt;
    std::string Filter;
    // Offered when the dialog opens; the name chosen once Execute returned true.
    std::string FileName;

    // Shows the dialog; true when the user chose a file.
    bool Execute();

protected:
    TOpenDialog(TComponent* owner, ModalRequest::Kind kind);

private:
    ModalRequest::Kind kind_;
};

// Replaces an existing file without asking, as the framework's default does.
class TSaveDialog : public TOpenDialog {
public:
    explicit TSaveDialog(TComponent* owner);
};

// The dialog Execute shows for `request`, built but not shown.
std::unique_ptr<QFileDialog> makeFileDialog(const ModalRequest& request);

}  // namespace vcl
