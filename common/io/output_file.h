#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/io/output_path.h"
#include "common/io/temporary_file.h"

namespace quarvel {

// One output of a run. A name that is a regular file, or that does not exist yet, is written under a temporary name
// beside the file that its links lead to, and takes that file's place only when the run commits it: a run that fails
// or is stopped leaves the earlier file as it was. Anything else (a device, a pipe, a descriptor of the process such
// as /dev/stdout) is written directly, as the data comes: there is nothing to keep, and a reader wants the data now.
//
// The name is followed once, when the object is made (see resolveOutput). The check judges what that walk opened,
// the temporary file is made in the folder that it holds and renamed there, and a direct output is written through the
// descriptor that it holds: nothing that is moved onto the name afterwards is followed or written.
class OutputFile {
 public:
  // What is left of a run's output under its temporary name.
  enum class Partial { None, Kept, Lost };

  // Follows the name, without creating or opening anything for writing.
  OutputFile(std::string name, const char* openFailure);

  const std::string& getName() const { return m_cName; }
  bool isDirect() const { return m_cTarget.empty(); }
  // The file that the output replaces, and where this run writes it until then; both empty when written directly.
  const std::string& getTarget() const { return m_cTarget; }
  const std::string& getTemporaryName() const { return m_cTemporary; }
  // Where the run writes, as the walk found it: the name, the temporary name, and beside the name (see claimBeside).
  // Messages name a temporary file together with the output whose file it is.
  FilePlace getPlace() const { return quarvel::getPlace(m_cPath, m_cName); }
  FilePlace getTemporaryPlace() const {
    return getPlaceIn(m_cPath.folder, m_cTemporary, describeTemporary(m_cTemporary));
  }
  FilePlace getPlaceBeside(std::string_view kind) const {
    return getPlaceIn(m_cPath.nameFolder, getNameBeside(kind), describeTemporary(getNameBeside(kind)));
  }
  // Whether the data goes where the process's standard output goes.
  bool isStandardOutput() const;
  bool isDescriptor(int descriptor) const { return m_oDescriptor == descriptor; }

  // What the temporary file gets: the permissions of the file that it replaces, or those of a new file.
  mode_t getPermissions() const;

  // Fails, naming the output and without creating or changing any file, where it cannot be written or put in place,
  // or where it is locked, as a live run's temporary file is. In a folder that all may write and whose sticky bit is
  // set, it follows only the links, and writes only the FIFOs and files, of the process's user or the folder's owner.
  ResultCode check() const;
  // The part of the check that the name alone decides: fails where the rename at the end could not succeed.
  ResultCode checkName() const;
  // Creates the temporary file, removing what an ended run left under its name (never one of `inputs`); refuses one
  // that a live run holds, and anything else that stands there.
  ResultCode claim(std::span<const FilePlace> inputs);
  // Creates `file`, a temporary file of the `kind` given, beside the output's name, with the output's permissions.
  ResultCode claimBeside(TemporaryFile& file, std::string_view kind, std::span<const FilePlace> inputs) const;
  // The name of the temporary file that claimBeside makes; empty for an output written directly.
  std::string getNameBeside(std::string_view kind) const;
  // The name that the writers open: the temporary file, the process's descriptor, or the file that the check found,
  // each reached through this run's own descriptor.
  std::string getWrittenName() const;
  // Writes the data to another descriptor: standard output's, once the report has left it.
  void moveToDescriptor(int descriptor) { m_oDescriptor = descriptor; }

  // Whether the temporary name still leads to this run's file; always for an output written directly.
  bool isInPlace() const { return isDirect() || m_cFile.isInPlace(); }
  // Whether the file that the output replaces exists; never for an output written directly.
  bool hasTarget() const;
  // The temporary file takes the target's place, with the target's owner and group where the process may give them.
  // It replaces only the file that the check found there, or nothing where it found none. Fails, changing nothing,
  // where the temporary name no longer leads to this run's file, or where something else stands at the name by then:
  // errno is EEXIST, or EPERM where it is a file that another user has put there, which a rename may not replace.
  ResultCode commit();
  // A run that wrote nothing: the temporary file goes, and the target stays as it was.
  void discard();
  // A temporary file that holds nothing goes; one that something removed or replaced is lost.
  Partial keepPartialOutput();

 private:
  ResultCode checkDirect() const;
  ResultCode checkFolder() const;
  ResultCode refuseHeld(const std::string& name) const;
  ResultCode refuseStrangeFile(const std::string& shown, const struct stat& entry) const;
  std::string describeTemporary(const std::string& name) const {
    return "the temporary file " + name + " of " + m_cName;
  }
  // The folder of the target, as messages name it.
  std::string getShownFolder() const;
  bool keepOwner(const struct stat& replaced, const struct stat& written);

  std::string m_cName;
  const char* m_pcOpenFailure;
  OutputPath m_cPath;
  std::string m_cTarget;
  std::string m_cTemporary;
  std::optional<int> m_oDescriptor;  // of the process, where the name leads to one
  TemporaryFile m_cFile;
};

// Where one of the outputs goes to the process's standard output, everything that the program prints there from now
// on goes to standard error, and the output keeps the file that standard output had.
void giveStandardOutputToData(std::span<OutputFile* const> outputs);

}  // namespace quarvel
