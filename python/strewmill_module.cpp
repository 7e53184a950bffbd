// The Python module `strewmill`: the bake of whole landblocks, as the tool writes them.
//
//   import strewmill
//   baker = strewmill.Baker("/path/to/dats")           # region_did=0x13000000
//   placements = baker.bake(0xA9B4, mode="strict")     # None when the terrain record is absent
//   data = strewmill.jsonl(placements)                 # the tool's 0xA9B4.scenery.jsonl, as bytes
//   table = baker.bake_array(0xA9B4)                   # a numpy structured array
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <Python.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fennistock/common/error.h"
#include "fennistock/common/landblock_id.h"
#include "fennistock/strewmill/baker.h"
#include "fennistock/strewmill/jsonl.h"
#include "fennistock/strewmill/lib.h"

namespace py = pybind11;
using fennistock::Error;
using fennistock::LandblockId;
using fennistock::strewmill::BakeMode;
using fennistock::strewmill::Baker;
using fennistock::strewmill::LandblockBake;
using fennistock::strewmill::Placement;

namespace {

// strewmill.Error, created when the module is imported.
PyObject* g_error_type = nullptr;

// Raises strewmill.Error: the message is the chain outermost first, joined by ": ", and the
// attribute `chain` holds the same messages as a tuple.
[[noreturn]] void raise_error(const Error& error) {
  // The chain is stored innermost first, so it is walked backwards: a chain {"a", "b", "c"} gives
  // the message "c: b: a" and the tuple ("c", "b", "a").
  const std::vector<std::string>& chain = error.chain();
  std::string message;
  py::tuple outermost_first(chain.size());
  for (size_t k = 0; k < chain.size(); ++k) {
    const std::string& part = chain[chain.size() - 1 - k];
    if (k > 0) message += ": ";
    message += part;
    outermost_first[k] = py::str(part);
  }
  // Calling the exception type builds the instance. The reference is only borrowed because the
  // type object stays alive as a module attribute. Setting it as the pending Python error and
  // throwing error_already_set lets pybind11 re-raise that same instance, `chain` attribute
  // included.
  py::object exc = py::reinterpret_borrow<py::object>(g_error_type)(message);
  exc.attr("chain") = outermost_first;
  PyErr_SetObject(g_error_type, exc.ptr());
  throw py::error_already_set();
}

// Any text parse_bake_mode rejects becomes a ValueError carrying its message, so a bad mode raises
// before any bake work starts.
BakeMode to_mode(std::string_view text) {
  auto mode = fennistock::strewmill::parse_bake_mode(text);
  if (!mode.ok()) throw py::value_error(mode.error());
  return *mode;
}

// An integer (anything with __index__) in [0, max]: TypeError for other types, ValueError
// naming `what` outside the range.
uint32_t to_u32(const py::object& value, uint32_t max, const char* what) {
  // PyNumber_Index returns a new reference, or null with TypeError set for objects without
  // __index__, such as floats and strings. Stealing it hands the reference to `index`. bool
  // passes, so True reads as 1.
  const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!index) throw py::error_already_set();
  int overflow = 0;
  // Values beyond long long set `overflow` instead of raising. A result of -1 is only an error
  // when a Python exception is pending, since -1 is also a real value.
  const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
  // Negative and too-large values share one message. For example, landblock=0x10000 with max
  // 0xFFFF gives "landblock must be an int from 0 to 0xffff, got 65536". to_chars writes lowercase
  // hex, and 16 bytes hold the 8 digits of any uint32_t.
  if (overflow != 0 || v < 0 || static_cast<unsigned long long>(v) > max) {
    char bound[16];
    const auto end = std::to_chars(bound, bound + sizeof bound, max, 16).ptr;
    throw py::value_error(std::string(what) + " must be an int from 0 to 0x" +
                          std::string(bound, end) + ", got " + py::repr(value).cast<std::string>());
  }
  return static_cast<uint32_t>(v);
}

LandblockBake bake(const Baker& baker, const py::object& landblock, std::string_view mode_text) {
  // The range check above guarantees the narrowing to 16 bits loses nothing.
  const LandblockId lb(static_cast<uint16_t>(to_u32(landblock, 0xFFFF, "landblock")));
  const BakeMode mode = to_mode(mode_text);
  // The optional lets the result be built inside the GIL-released scope and inspected after it.
  // Raising or converting to Python objects must happen only once the GIL is held again.
  std::optional<fennistock::ResultOr<LandblockBake>> result;
  {
    py::gil_scoped_release unlocked;
    // The bake runs with the GIL released: it touches no Python objects, so other Python threads
    // may run or bake meanwhile.
    result.emplace(baker.bake(lb, mode));
  }
  if (!result->ok()) raise_error(result->error());
  return std::move(*result).value();
}

py::object placements_or_none(LandblockBake&& lb) {
  // A skipped landblock maps to None; an empty but not skipped one gives an empty list.
  if (lb.skipped) return py::none();
  return py::cast(std::move(lb.placements));
}

// The shortest text that reads back as the same single-precision value.
std::string float_text(float v) {
  // to_chars with no precision argument gives the shortest round-tripping form, for example 0.1f
  // prints as "0.1", not "0.100000001".
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  return std::string(buf, end);
}

std::string placement_repr(const Placement& p) {
  char id[16];
  // Always eight uppercase hex digits, for example obj_id 0x1234 gives "0x00001234". Ten
  // characters plus the terminator fit the 16-byte buffer.
  std::snprintf(id, sizeof id, "0x%08X", p.obj_id);
  std::string out = "Placement(obj_id=";
  out += id;
  const std::pair<const char*, float> floats[] = {{"x", p.x},   {"y", p.y},   {"z", p.z},   {"qw", p.qw},
                                                  {"qx", p.qx}, {"qy", p.qy}, {"qz", p.qz}, {"scale", p.scale}};
  for (const auto& [name, value] : floats) {
    out += ", ";
    out += name;
    out += "=";
    out += float_text(value);
  }
  out += ", source_cell_x=" + std::to_string(p.source_cell_x);
  out += ", source_cell_y=" + std::to_string(p.source_cell_y);
  out += ", source_obj_idx=" + std::to_string(p.source_obj_idx) + ")";
  return out;
}

// The layout the numpy dtype below describes: twelve 4-byte fields in order, no padding.
constexpr std::pair<const char*, const char*> kFields[] = {
    {"obj_id", "<u4"}, {"x", "<f4"},  {"y", "<f4"},     {"z", "<f4"},
    {"qw", "<f4"},     {"qx", "<f4"}, {"qy", "<f4"},    {"qz", "<f4"},
    {"scale", "<f4"},  {"source_cell_x", "<u4"}, {"source_cell_y", "<u4"}, {"source_obj_idx", "<u4"}};
// Twelve 4-byte fields make 48 bytes, so each numpy row has exactly the size of one Placement and
// the whole vector can be copied in a single memcpy.
static_assert(sizeof(Placement) == 48);

bool same_placement(const Placement& a, const Placement& b) {
  // Bit for bit: a NaN from a damaged archive equals itself, and +0 differs from -0.
  return std::memcmp(&a, &b, sizeof a) == 0;
}
// These offsets pin the field order to that of kFields; reordering either one without the other
// would put bytes into the wrong columns.
static_assert(offsetof(Placement, obj_id) == 0 && offsetof(Placement, x) == 4 && offsetof(Placement, scale) == 32 &&
              offsetof(Placement, source_cell_x) == 36 && offsetof(Placement, source_obj_idx) == 44);

py::object placements_array(const std::vector<Placement>& placements) {
  // The import runs on each call, so the module loads without numpy and only bake_array fails when
  // it is missing.
  py::module_ np = py::module_::import("numpy");  // only when asked for: numpy is optional
  py::list fields;
  for (const auto& [name, format] : kFields) fields.append(py::make_tuple(name, format));
  py::object array = np.attr("zeros")(placements.size(), np.attr("dtype")(fields));
  if (!placements.empty()) {
    // request(true) asks for a writable buffer. A freshly made zeros array is contiguous, so n
    // placements occupy n × 48 bytes starting at info.ptr. The empty case skips this and returns
    // the zero-length array.
    py::buffer_info info = py::buffer(array).request(true);
    std::memcpy(info.ptr, placements.data(), placements.size() * sizeof(Placement));
  }
  return array;
}

}  // namespace

PYBIND11_MODULE(strewmill, m) {
  m.doc() =
      "The strewmill scenery bake: the placements of a landblock's procedural scenery, exactly as the "
      "strewmill tool writes them.";
  m.attr("__version__") = FENNISTOCK_VERSION;
  m.attr("DEFAULT_REGION_DID") = fennistock::strewmill::kDefaultRegionDid;

  // A null result means creating the type failed with a Python error pending; throwing makes the
  // import itself fail with that error.
  g_error_type = PyErr_NewExceptionWithDoc(
      "strewmill.Error",
      "A failure of the archives or of a record: the message is the chain of causes, outermost "
      "first, joined by ': '; `chain` holds them as a tuple.",
      PyExc_Exception, nullptr);
  if (g_error_type == nullptr) throw py::error_already_set();
  m.attr("Error") = py::handle(g_error_type);  // the module keeps a reference for its lifetime

  py::class_<Placement>(m, "Placement",
                        "One placed object in the landblock's local frame. The float fields hold the exact "
                        "single-precision values the bake computed.")
      .def(py::init<>())
      .def_readwrite("obj_id", &Placement::obj_id)
      .def_readwrite("x", &Placement::x)
      .def_readwrite("y", &Placement::y)
      .def_readwrite("z", &Placement::z)
      .def_readwrite("qw", &Placement::qw)
      .def_readwrite("qx", &Placement::qx)
      .def_readwrite("qy", &Placement::qy)
      .def_readwrite("qz", &Placement::qz)
      .def_readwrite("scale", &Placement::scale)
      .def_readwrite("source_cell_x", &Placement::source_cell_x)
      .def_readwrite("source_cell_y", &Placement::source_cell_y)
      .def_readwrite("source_obj_idx", &Placement::source_obj_idx)
      .def("__repr__", &placement_repr)
      .def("__eq__", &same_placement, py::is_operator());

  py::class_<Baker>(m, "Baker",
                    "The archives client_portal.dat and client_cell_1.dat of a DAT directory and its Region "
                    "record, opened once. Bakes may run from several threads at once (the GIL is released).")
      .def(py::init([](const std::filesystem::path& dat_dir, const py::object& region_did) {
             // Any uint32_t is accepted; a value out of range or of a non-integer type raises
             // before the archives are touched.
             const uint32_t region = to_u32(region_did, 0xFFFFFFFFu, "region_did");
             std::optional<fennistock::ResultOr<Baker>> baker;
             {
               py::gil_scoped_release unlocked;
               // Opening reads the archives and the Region record from disk, so it runs without
               // the GIL like a bake.
               baker.emplace(Baker::open(dat_dir, region));
             }
             if (!baker->ok()) raise_error(baker->error());
             // The opened Baker is moved out of the result into the object pybind11 creates.
             return std::move(*baker).value();
           }),
           py::arg("dat_dir"), py::arg("region_did") = py::int_(fennistock::strewmill::kDefaultRegionDid))
      .def_property_readonly("region_did", &Baker::region_did)
      .def(
          "bake",
          [](const Baker& baker, const py::object& landblock, std::string_view mode) {
            return placements_or_none(bake(baker, landblock, mode));
          },
          py::arg("landblock"), py::arg("mode") = "ace-compat",
          "The placements of a landblock (an int 0xXXYY) in a mode ('ace-compat' or 'strict'), as a list of "
          "Placement; None when the cell archive lacks the landblock's terrain record.")
      .def(
          "bake_with_warnings",
          [](const Baker& baker, const py::object& landblock, std::string_view mode) {
            // The warning texts are copied out before `lb` is handed on, since placements_or_none
            // takes it by rvalue. For a skipped landblock the pair is None and the warnings.
            LandblockBake lb = bake(baker, landblock, mode);
            std::vector<std::string> warnings;
            for (const auto& w : lb.warnings) warnings.push_back(w.message);
            py::object placements = placements_or_none(std::move(lb));
            return py::make_tuple(placements, py::cast(warnings));
          },
          py::arg("landblock"), py::arg("mode") = "ace-compat",
          "As bake, paired with the list of warnings the tool logs for the landblock (texts).")
      .def(
          "bake_array",
          [](const Baker& baker, const py::object& landblock, std::string_view mode) -> py::object {
            LandblockBake lb = bake(baker, landblock, mode);
            // Mirrors bake: None when skipped. Otherwise a numpy array, which may have zero rows.
            if (lb.skipped) return py::none();
            return placements_array(lb.placements);
          },
          py::arg("landblock"), py::arg("mode") = "ace-compat",
          "As bake, as a numpy structured array with the fields of Placement (uint32 and float32); needs numpy.");

  m.def(
      "jsonl",
      [](const std::vector<Placement>& placements) {
        // The argument list is converted to a vector of Placement first, so a non-Placement
        // element raises TypeError before any text is written.
        std::string out;
        fennistock::strewmill::append_jsonl(out, placements);
        // Returned as bytes, not str, so callers get the exact bytes of the tool's file with no
        // decoding step.
        return py::bytes(out);
      },
      py::arg("placements"),
      "The JSON-lines text of placements, byte for byte the tool's <landblock>.scenery.jsonl file.");
}
