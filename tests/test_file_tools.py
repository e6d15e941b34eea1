"""The file tools end to end: the real binary on real files in temp folders."""
import datetime
import json
import os
import re
import shutil
import stat
import subprocess
import tempfile
import time
import unittest

from harness import Server, ServerTest, read_text

OPS = "system_tools.file_operation"
REGISTRY = "tool_registry"
SHM = "/dev/shm"


def write(path, data=b""):
    with open(path, "wb") as f:
        f.write(data)


def listed(folder):
    """Visible names of a folder in the order the file system returns them."""
    return [n for n in os.listdir(folder) if not n.startswith(".")]


def listing(dirs, files):
    text = ""
    if dirs:
        text += "<dir>" + "\n".join(dirs) + "</dir>"
    if files:
        text += "<file>" + "\n".join(files) + "</file>"
    return text


def remove_chain(top, name):
    """Removes a chain of folders top/name/name/... (with any files at its
    end) bottom up, in linear time and with two descriptors at a time,
    however deep it is."""
    fd = os.open(top, os.O_RDONLY | os.O_DIRECTORY)
    depth = 0
    while name in os.listdir(fd):
        child = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd, depth = child, depth + 1
    for entry in os.listdir(fd):
        os.unlink(entry, dir_fd=fd)
    for _ in range(depth):
        parent = os.open("..", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = parent
        os.rmdir(name, dir_fd=fd)
    os.close(fd)
    os.rmdir(top)


def other_device_folder(test, near, skip=True):
    """A temp folder on another file system than `near`; without one the
    test is skipped (or None returned when skip is false)."""
    if not os.path.isdir(SHM) or os.stat(SHM).st_dev == os.stat(near).st_dev:
        if not skip:
            return None
        test.skipTest("no second file system here")
    folder = tempfile.mkdtemp(prefix="qelo-e2e-", dir=SHM)
    test.addCleanup(shutil.rmtree, folder, True)
    return folder


class FileToolTest(ServerTest):
    def assertFailures(self, cases):
        """Each (tool, arguments, message) fails with exactly that message."""
        for name, args, message in cases:
            with self.subTest(name=name, args=args):
                self.assertEqual(self.s.fail(name, args), message)


class CreateFileAndFolder(FileToolTest):
    def test_create_file(self):
        s = self.s
        self.assertEqual(s.ok("create_file", {"file_path": "a.txt", "content": "你好\n"}),
                         "文件已成功创建: a.txt")
        with open(s.path("a.txt"), "rb") as f:
            self.assertEqual(f.read(), "你好\n".encode())  # 7 bytes, no BOM
        s.ok("create_file", {"file_path": "crlf.txt", "content": "a\r\nb"})
        with open(s.path("crlf.txt"), "rb") as f:
            self.assertEqual(f.read(), b"a\r\nb")
        s.ok("create_file", {"file_path": "empty.txt"})
        self.assertEqual(os.path.getsize(s.path("empty.txt")), 0)
        os.makedirs(s.path("~"))
        s.ok("create_file", {"file_path": "~/t.txt"})  # taken literally
        self.assertTrue(os.path.exists(s.path("~", "t.txt")))

        self.assertEqual(s.fail("create_file", {"file_path": "a.txt", "content": "x"}),
                         "文件已存在: a.txt")
        self.assertEqual(read_text(s.path("a.txt")), "你好\n")
        self.assertEqual(s.fail("create_file", {"file_path": "nodir/a.txt"}),
                         "创建文件失败: [Errno 2] No such file or directory: 'nodir/a.txt'")
        # A dangling link is no file, but the new file is not made through it.
        os.symlink("target.txt", s.path("dangling"))
        self.assertEqual(s.fail("create_file", {"file_path": "dangling"}),
                         "[Errno 17] File exists: 'dangling'")
        self.assertFalse(os.path.exists(s.path("target.txt")))

        self.assertLogged(OPS, "INFO", "尝试创建文件: a.txt")
        self.assertLogged(OPS, "INFO", "成功创建文件: a.txt")
        self.assertLogged(OPS, "ERROR", "文件已存在: a.txt")
        self.assertLogged(REGISTRY, "ERROR", "工具调用时出错 create_file: 文件已存在: a.txt")
        self.assertLogged(OPS, "ERROR", "创建文件失败 nodir/a.txt: [Errno 2] No such file or "
                                        "directory: 'nodir/a.txt'")

    def test_create_folder(self):
        s = self.s
        self.assertEqual(s.ok("create_folder", {"folder_path": "a/b/c"}),
                         "文件夹已成功创建: a/b/c")
        self.assertTrue(os.path.isdir(s.path("a/b/c")))
        s.ok("create_folder", {"folder_path": "a/b/d/"})
        self.assertTrue(os.path.isdir(s.path("a/b/d")))
        write(s.path("f"))
        self.assertEqual(s.fail("create_folder", {"folder_path": "f"}), "文件夹已存在: f")
        self.assertEqual(s.fail("create_folder", {"folder_path": "a/b"}), "文件夹已存在: a/b")
        self.assertEqual(s.fail("create_folder", {"folder_path": "f/x/y"}),
                         "创建文件夹失败: [Errno 20] Not a directory: 'f/x'")
        self.assertLogged(OPS, "ERROR", "文件夹已存在: f")
        self.assertLogged(OPS, "ERROR",
                          "创建文件夹失败 f/x/y: [Errno 20] Not a directory: 'f/x'")


class CopyFile(FileToolTest):
    def test_copy_keeps_content_mode_times_and_xattrs(self):
        s = self.s
        src = s.path("src.bin")
        write(src, b"\x00data" * 1000)
        os.chmod(src, 0o640)
        os.setxattr(src, "user.qelo", b"tagged")
        os.utime(src, ns=(1_600_000_000_123_456_789, 1_500_000_000_987_654_321))
        self.assertEqual(s.ok("copy_file", {"source_path": "src.bin", "destination_path": "dst.bin"}),
                         "文件已成功复制到: dst.bin")
        b = os.stat(s.path("dst.bin"))
        self.assertEqual(stat.S_IMODE(b.st_mode), 0o640)
        self.assertEqual(b.st_mtime_ns, 1_500_000_000_987_654_321)
        # The source's access time before the copy read it.
        self.assertEqual(b.st_atime_ns, 1_600_000_000_123_456_789)
        self.assertEqual(os.getxattr(s.path("dst.bin"), "user.qelo"), b"tagged")
        with open(s.path("dst.bin"), "rb") as f:
            self.assertEqual(f.read(), b"\x00data" * 1000)
        self.assertLogged(OPS, "INFO", "尝试复制文件: src.bin -> dst.bin")
        self.assertLogged(OPS, "INFO", "成功复制文件: src.bin -> dst.bin")

    def test_copy_follows_a_source_link_and_crosses_file_systems(self):
        s = self.s
        write(s.path("real.txt"), b"content")
        os.symlink("real.txt", s.path("link.txt"))
        s.ok("copy_file", {"source_path": "link.txt", "destination_path": "copy.txt"})
        self.assertFalse(os.path.islink(s.path("copy.txt")))
        self.assertEqual(read_text(s.path("copy.txt")), "content")
        other = other_device_folder(self, s.cwd)
        s.ok("copy_file", {"source_path": "real.txt", "destination_path": other + "/c.txt"})
        self.assertEqual(read_text(other + "/c.txt"), "content")

    def test_copy_failures(self):
        s = self.s
        write(s.path("a.txt"), b"a")
        os.mkdir(s.path("folder"))
        os.symlink("nowhere", s.path("dangling"))
        cases = [
            ({"source_path": "missing", "destination_path": "b"}, "源文件不存在: missing"),
            ({"source_path": "a.txt", "destination_path": "folder"}, "目标文件已存在: folder"),
            ({"source_path": "folder", "destination_path": "b"},
             "复制文件失败: [Errno 21] Is a directory: 'folder'"),
            ({"source_path": "a.txt", "destination_path": "nodir/b"},
             "[Errno 2] No such file or directory: 'nodir/b'"),
            ({"source_path": "a.txt", "destination_path": "dangling"},
             "[Errno 17] File exists: 'dangling'"),
        ]
        self.assertFailures([("copy_file", args, message) for args, message in cases])
        self.assertFalse(os.path.lexists(s.path("nowhere")))
        self.assertEqual(os.listdir(s.path("folder")), [])
        self.assertLogged(OPS, "ERROR", "源文件不存在: missing")
        self.assertLogged(OPS, "ERROR", "目标文件已存在: folder")
        self.assertLogged(OPS, "ERROR",
                          "复制文件失败 folder -> b: [Errno 21] Is a directory: 'folder'")
        self.assertLogged(REGISTRY, "ERROR", "工具调用时出错 copy_file: 源文件不存在: missing")


class MoveFile(FileToolTest):
    def test_move_on_one_file_system(self):
        s = self.s
        write(s.path("a.txt"), b"a")
        os.makedirs(s.path("tree/sub"))
        self.assertEqual(s.ok("move_file", {"source_path": "a.txt", "destination_path": "b.txt"}),
                         "文件已成功移动到: b.txt")
        self.assertEqual(read_text(s.path("b.txt")), "a")
        self.assertFalse(os.path.exists(s.path("a.txt")))
        s.ok("move_file", {"source_path": "tree", "destination_path": "moved"})
        self.assertTrue(os.path.isdir(s.path("moved/sub")))
        self.assertLogged(OPS, "INFO", "成功移动文件: tree -> moved")

    def test_move_failures(self):
        s = self.s
        write(s.path("a.txt"), b"a")
        write(s.path("b.txt"), b"b")
        os.makedirs(s.path("tree/sub"))
        cases = [
            ({"source_path": "missing", "destination_path": "x"}, "源文件不存在: missing"),
            ({"source_path": "a.txt", "destination_path": "b.txt"}, "目标文件已存在: b.txt"),
            ({"source_path": "a.txt", "destination_path": "nodir/x"},
             "[Errno 2] No such file or directory: 'a.txt' -> 'nodir/x'"),
            ({"source_path": "tree", "destination_path": "tree/sub/x"},
             "移动文件失败: Cannot move a folder into itself: 'tree' -> 'tree/sub/x'"),
            ({"source_path": "tree", "destination_path": "tree/x"},
             "移动文件失败: Cannot move a folder into itself: 'tree' -> 'tree/x'"),
        ]
        self.assertFailures([("move_file", args, message) for args, message in cases])
        self.assertEqual(read_text(s.path("b.txt")), "b")
        self.assertTrue(os.path.isdir(s.path("tree/sub")))
        self.assertLogged(OPS, "ERROR", "移动文件失败 tree -> tree/x: Cannot move a folder into "
                                        "itself: 'tree' -> 'tree/x'")

    def test_move_tree_across_file_systems(self):
        s = self.s
        other = other_device_folder(self, s.cwd)
        os.makedirs(s.path("tree/sub/deeper"))
        write(s.path("tree/sub/f.txt"), b"payload")
        os.chmod(s.path("tree/sub/f.txt"), 0o604)
        os.setxattr(s.path("tree/sub/f.txt"), "user.qelo", b"x")
        os.utime(s.path("tree/sub/f.txt"), ns=(1_000_000_000_000_000_001, 1_234_567_890_123_456_789))
        os.symlink("sub/f.txt", s.path("tree/rel-link"))
        os.symlink("/nonexistent/target", s.path("tree/dangling"))
        os.mkfifo(s.path("tree/pipe"))
        os.chmod(s.path("tree/sub"), 0o750)
        os.utime(s.path("tree/sub"), ns=(5_000_000_000, 6_000_000_007))
        dest = os.path.join(other, "moved")
        self.assertEqual(s.ok("move_file", {"source_path": "tree", "destination_path": dest}),
                         "文件已成功移动到: " + dest)
        self.assertFalse(os.path.lexists(s.path("tree")))
        self.assertEqual(read_text(dest + "/sub/f.txt"), "payload")
        st = os.stat(dest + "/sub/f.txt")
        self.assertEqual(stat.S_IMODE(st.st_mode), 0o604)
        self.assertEqual(st.st_mtime_ns, 1_234_567_890_123_456_789)
        self.assertEqual(os.getxattr(dest + "/sub/f.txt", "user.qelo"), b"x")
        self.assertEqual(os.readlink(dest + "/rel-link"), "sub/f.txt")
        self.assertEqual(os.readlink(dest + "/dangling"), "/nonexistent/target")
        self.assertTrue(stat.S_ISFIFO(os.lstat(dest + "/pipe").st_mode))
        self.assertTrue(os.path.isdir(dest + "/sub/deeper"))
        sub = os.stat(dest + "/sub")
        self.assertEqual(stat.S_IMODE(sub.st_mode), 0o750)
        self.assertEqual(sub.st_mtime_ns, 6_000_000_007)

        # A single file and a link itself, not its target.
        write(s.path("one.txt"), b"1")
        os.symlink("one.txt", s.path("lnk"))
        s.ok("move_file", {"source_path": "lnk", "destination_path": other + "/lnk"})
        self.assertEqual(os.readlink(other + "/lnk"), "one.txt")
        self.assertTrue(os.path.exists(s.path("one.txt")))
        s.ok("move_file", {"source_path": "one.txt", "destination_path": other + "/one.txt"})
        self.assertFalse(os.path.exists(s.path("one.txt")))
        self.assertEqual(read_text(other + "/one.txt"), "1")


class RenameFile(FileToolTest):
    def test_new_path_forms(self):
        s = self.s
        os.makedirs(s.path("data/sub"))
        abs_target = s.path("abs.txt")
        write(s.path("data/a.txt"))
        self.assertEqual(s.ok("rename_file", {"old_path": "data/a.txt", "new_name": "b.txt"}),
                         "文件已成功重命名为: b.txt")
        self.assertTrue(os.path.exists(s.path("data/b.txt")))
        self.assertEqual(s.ok("rename_file", {"old_path": "data/b.txt", "new_name": "sub/c.txt"}),
                         "文件已成功重命名为: sub/c.txt")
        self.assertTrue(os.path.exists(s.path("data/sub/c.txt")))
        s.ok("rename_file", {"old_path": "data/sub/c.txt", "new_name": abs_target})
        self.assertTrue(os.path.exists(abs_target))
        s.ok("rename_file", {"old_path": "data/sub/", "new_name": "renamed"})
        self.assertTrue(os.path.isdir(s.path("data/renamed")))
        self.assertLogged(OPS, "INFO", "尝试重命名文件: data/a.txt -> b.txt")
        self.assertLogged(OPS, "INFO", "成功重命名文件: data/a.txt -> b.txt")

    def test_rename_failures(self):
        s = self.s
        write(s.path("a.txt"))
        os.mkdir(s.path("data"))
        write(s.path("taken.txt"))
        cases = [
            ({"old_path": "missing", "new_name": "x"}, "原文件不存在: missing"),
            ({"old_path": "a.txt", "new_name": "a.txt"}, "新文件名已存在: a.txt"),
            ({"old_path": "./data/../a.txt", "new_name": "./taken.txt/"},
             "新文件名已存在: data/../taken.txt"),
            ({"old_path": "a.txt", "new_name": "nodir/b"},
             "[Errno 2] No such file or directory: 'a.txt' -> 'nodir/b'"),
        ]
        other = other_device_folder(self, s.cwd, skip=False)
        if other:
            cases.append(({"old_path": "a.txt", "new_name": other + "/b"},
                          "重命名文件失败: [Errno 18] Invalid cross-device link: "
                          "'a.txt' -> '%s/b'" % other))
        self.assertFailures([("rename_file", args, message) for args, message in cases])
        self.assertTrue(os.path.exists(s.path("a.txt")))
        self.assertLogged(OPS, "ERROR", "新文件名已存在: a.txt")
        if other:
            self.assertLogged(OPS, "ERROR", "重命名文件失败 a.txt -> %s/b: [Errno 18] Invalid "
                                            "cross-device link: 'a.txt' -> '%s/b'" % (other, other))


class ArgumentChecks(FileToolTest):
    def test_missing_required_argument_stops_before_the_operation(self):
        s = self.s
        write(s.path("a.txt"))
        self.assertEqual(s.fail("copy_file", {"source_path": "a.txt"}), "'destination_path'")
        self.assertEqual(s.fail("rename_file", {"new_name": "b"}), "'old_path'")
        self.assertLogged(REGISTRY, "ERROR", "工具调用时出错 copy_file: 'destination_path'")
        self.assertFalse([m for m in s.log_messages() if m.startswith(OPS)])

    def test_wrong_types_fail_inside_the_operation(self):
        s = self.s
        write(s.path("a.txt"))
        cases = [
            ("copy_file", {"source_path": 1, "destination_path": "b"},
             "复制文件失败: source_path must be a string, not integer"),
            ("create_file", {"file_path": "n.txt", "content": ["x"]},
             "创建文件失败: content must be a string, not array"),
            ("list_dir", {"folder_path": ".", "recursive": "yes"},
             "列出文件夹内容失败: recursive must be a boolean, not string"),
            ("open_file", {"file_path": None}, "打开文件失败: file_path must be a string, not null"),
            ("get_file_metadata", {"file_list": 3},
             "处理文件元数据请求失败: file_list must be a string, not integer"),
            ("create_file", {"file_path": "a.txt\u0000.bak"}, "创建文件失败: embedded null byte"),
        ]
        self.assertFailures(cases)
        self.assertFalse(os.path.exists(s.path("n.txt")))
        self.assertLogged(OPS, "ERROR", "复制文件失败 1 -> b: source_path must be a string, not integer")


STUB = r"""#!/bin/sh
# Records how it was started, for the open_file tests.
out="$QELO_STUB_OUT"
std0=$(readlink /proc/$$/fd/0)
std1=$(readlink /proc/$$/fd/1)
std2=$(readlink /proc/$$/fd/2)
{
  for arg in "$@"; do echo "arg=$arg"; done
  echo "display=${DISPLAY-<unset>}"
  echo "pid=$$"
  echo "stat=$(cat /proc/$$/stat)"
  grep '^SigIgn:' /proc/$$/status
  echo "stdin=$std0"
  echo "stdout=$std1"
  echo "stderr=$std2"
  for fd in /proc/$$/fd/*; do echo "fd=$(readlink "$fd")"; done
} > "$out.part" 2>&1
mv "$out.part" "$out"
"""


class OpenFile(ServerTest):
    def setUp(self):
        self.bin = tempfile.mkdtemp(prefix="qelo-stub-")
        self.addCleanup(shutil.rmtree, self.bin, True)
        self.record = os.path.join(self.bin, "record")
        self.stub = os.path.join(self.bin, "xdg-open")
        with open(self.stub, "w") as f:
            f.write(STUB)
        os.chmod(self.stub, 0o755)

    def start(self, display="absent", path=None):
        env = {"PATH": path or self.bin + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
               "QELO_STUB_OUT": self.record}
        if display != "absent":
            env["DISPLAY"] = display
        self.server_env = env
        super().setUp()
        return self.s

    def recorded(self):
        deadline = time.monotonic() + 20
        while not os.path.exists(self.record):
            self.assertLess(time.monotonic(), deadline, "the opener did not run")
            time.sleep(0.02)
        lines = read_text(self.record).splitlines()
        os.remove(self.record)
        return lines

    def children_states(self, pid):
        states = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    fields = read_text("/proc/%s/stat" % entry).rsplit(")", 1)[1].split()
                except OSError:
                    continue
                if int(fields[1]) == pid:
                    states.append(fields[0])
        return states

    def test_opener_runs_detached_with_display_default(self):
        s = self.start()
        os.mkdir(s.path("folder"))
        write(s.path("a b.txt"))
        self.assertEqual(s.ok("open_file", {"file_path": "a b.txt"}), "已请求打开文件: a b.txt")
        lines = self.recorded()
        self.assertEqual([l for l in lines if l.startswith("arg=")], ["arg=a b.txt"])
        self.assertIn("display=:0", lines)
        pid = int(next(l for l in lines if l.startswith("pid="))[4:])
        fields = next(l for l in lines if l.startswith("stat=")).rsplit(")", 1)[1].split()
        pgrp, session = int(fields[2]), int(fields[3])
        self.assertEqual((pgrp, session), (pid, pid))  # leader of its own session
        self.assertNotEqual(session, os.getsid(s.proc.pid))
        for name in ("stdin", "stdout", "stderr"):
            self.assertIn(name + "=/dev/null", lines)
        self.assertFalse([l for l in lines if "qelo-mcp-servers.log" in l])
        sig_ign = int(next(l for l in lines if l.startswith("SigIgn:")).split()[1], 16)
        self.assertEqual(sig_ign & (1 << 12), 0, "SIGPIPE still ignored")  # signal 13
        self.assertLogged(OPS, "INFO", "尝试打开文件: a b.txt")
        self.assertLogged(OPS, "INFO", "成功请求打开文件: a b.txt")

        self.assertEqual(s.ok("open_file", {"file_path": "folder"}), "已请求打开文件: folder")
        self.assertIn("arg=folder", self.recorded())
        time.sleep(0.3)
        self.assertNotIn("Z", self.children_states(s.proc.pid))

    def test_path_beginning_with_dash_is_no_option_of_the_opener(self):
        s = self.start()
        write(s.path("--help"))
        self.assertEqual(s.ok("open_file", {"file_path": "--help"}), "已请求打开文件: --help")
        self.assertEqual([l for l in self.recorded() if l.startswith("arg=")], ["arg=./--help"])

    def test_display_passed_on_when_present(self):
        for value in ("", ":7"):
            with self.subTest(display=value):
                s = self.start(display=value)
                write(s.path("f"))
                s.ok("open_file", {"file_path": "f"})
                self.assertIn("display=" + value, self.recorded())

    def test_open_failures(self):
        # Only the stub's folder: a real xdg-open (xdg-utils) must not be found.
        s = self.start(path=self.bin)
        write(s.path("f"))
        os.symlink("gone", s.path("dangling"))
        self.assertEqual(s.fail("open_file", {"file_path": "dangling"}), "文件不存在: dangling")
        self.assertEqual(s.fail("open_file", {"file_path": "~/f"}), "文件不存在: ~/f")
        self.assertLogged(OPS, "ERROR", "文件不存在: dangling")
        os.chmod(self.stub, 0o644)  # found but not executable (root too needs an x bit)
        self.assertEqual(s.fail("open_file", {"file_path": "f"}), "权限不足，无法打开文件: f")
        self.assertLogged(OPS, "ERROR",
                          "权限不足，无法打开文件 f: [Errno 13] Permission denied: 'xdg-open'")
        os.remove(self.stub)
        self.assertEqual(s.fail("open_file", {"file_path": "f"}),
                         "[Errno 2] No such file or directory: 'xdg-open'")
        self.assertLogged(REGISTRY, "ERROR",
                          "工具调用时出错 open_file: [Errno 2] No such file or directory: 'xdg-open'")
        self.assertFalse(os.path.exists(self.record))


class BatchRename(ServerTest):
    def test_numbered_names_in_entry_order(self):
        s = self.s
        os.mkdir(s.path("d"))
        for name in ("a.txt", "b.md", "c", ".bashrc", "A.JPG", "x.tar.gz"):
            write(s.path("d", name), name.encode())
        os.mkdir(s.path("d/sub"))
        os.symlink("nowhere", s.path("d/dangling"))
        order = [n for n in os.listdir(s.path("d")) if os.path.isfile(s.path("d", n))]
        result = s.ok("batch_rename", {"folder_path": "d", "new_name": "report"})
        self.assertEqual(result, "批量重命名完成，成功重命名 6 个文件")
        suffix = {"a.txt": ".txt", "b.md": ".md", "c": "", ".bashrc": "", "A.JPG": ".JPG",
                  "x.tar.gz": ".gz"}
        for index, old in enumerate(order, 1):
            self.assertEqual(read_text(s.path("d", "report_%d%s" % (index, suffix[old]))), old)
        self.assertTrue(os.path.isdir(s.path("d/sub")))
        self.assertTrue(os.path.islink(s.path("d/dangling")))
        self.assertLogged(OPS, "INFO", "开始批量重命名 6 个文件")
        self.assertLogged(OPS, "INFO", "批量重命名完成，成功重命名 6 个文件")

    def test_single_file_and_taken_names(self):
        s = self.s
        os.makedirs(s.path("one"))
        write(s.path("one/a.txt"))
        self.assertEqual(s.ok("batch_rename", {"folder_path": "one", "new_name": "report"}),
                         "批量重命名完成，成功重命名 1 个文件")
        self.assertEqual(os.listdir(s.path("one")), ["report.txt"])
        text = s.ok("batch_rename", {"folder_path": "one", "new_name": "report"})
        self.assertEqual(text, "批量重命名完成，成功重命名 0 个文件，失败 1 个文件。\n错误详情：\n"
                               "新文件名已存在: report.txt")
        self.assertLogged(OPS, "WARNING", "新文件名已存在: report.txt")
        # One entry: its line breaks are escaped, so it stays one log line.
        self.assertLogged(OPS, "WARNING", text.replace("\n", "\\n"))
        os.makedirs(s.path("empty/sub"))
        self.assertEqual(s.ok("batch_rename", {"folder_path": "empty", "new_name": "x"}),
                         "文件夹为空: empty")
        self.assertLogged(OPS, "WARNING", "文件夹为空: empty")

    def test_folder_checks(self):
        s = self.s
        write(s.path("f"))
        self.assertEqual(s.fail("batch_rename", {"folder_path": "f", "new_name": "x"}),
                         "路径不是文件夹: f")
        self.assertEqual(s.fail("batch_rename", {"folder_path": "nope", "new_name": "x"}),
                         "文件夹不存在: nope")
        self.assertLogged(OPS, "ERROR", "路径不是文件夹: f")
        self.assertLogged(OPS, "ERROR", "文件夹不存在: nope")


class ListDir(ServerTest):
    def test_one_level(self):
        s = self.s
        os.makedirs(s.path("top/docs/inner"))
        os.mkdir(s.path("top/.git"))
        for name in ("a.txt", "b.txt", ".hidden"):
            write(s.path("top", name))
        os.symlink("docs", s.path("top/to-docs"))
        os.symlink("missing", s.path("top/dangling"))
        names = listed(s.path("top"))
        dirs = [n for n in names if n in ("docs", "to-docs")]
        files = [n for n in names if n not in dirs]
        self.assertEqual(s.ok("list_dir", {"folder_path": "top"}), listing(dirs, files))
        self.assertLogged(OPS, "INFO", "尝试列出文件夹内容: top, 递归: False")
        self.assertLogged(OPS, "INFO", "成功列出文件夹内容: top, 目录数: 2, 文件数: 3")
        self.assertEqual(s.ok("list_dir", {"folder_path": "top/docs"}), "<dir>inner</dir>")

        os.mkdir(s.path("hidden-only"))
        write(s.path("hidden-only/.x"))
        for recursive in (False, True):
            self.assertEqual(s.ok("list_dir", {"folder_path": "hidden-only", "recursive": recursive}),
                             "文件夹为空: hidden-only")
        self.assertLogged(OPS, "INFO", "文件夹为空: hidden-only")
        self.assertLogged(OPS, "INFO", "成功列出文件夹内容: hidden-only, 目录数: 0, 文件数: 0")

    def test_recursive_example_tree(self):
        s = self.s
        os.makedirs(s.path("t/d1/e1"))
        for name in ("t/f1", "t/f2", "t/d1/g1", "t/d1/e1/h1"):
            write(s.path(name))
        dirs, files = [], []
        for top in listed(s.path("t")):
            if top != "d1":
                files.append(top)
                continue
            dirs.append("d1")
            for inner in listed(s.path("t/d1")):
                if inner == "g1":
                    files.append("d1/g1")
                else:
                    dirs += ["d1/e1"]
                    files.append("d1/e1/h1")
        # In the order f1, d1, f2 / g1, e1 this is
        # "<dir>d1\nd1/e1</dir><file>f1\nd1/g1\nd1/e1/h1\nf2</file>".
        self.assertEqual(s.ok("list_dir", {"folder_path": "t/", "recursive": True}),
                         listing(dirs, files))
        self.assertLogged(OPS, "INFO", "成功列出文件夹内容: t/, 目录数: 2, 文件数: 4")

    def test_link_loops_and_deep_trees_end(self):
        s = self.s
        os.makedirs(s.path("loop/a"))
        os.symlink("..", s.path("loop/a/up"))
        os.symlink("../../loop", s.path("loop/a/again"))
        text = s.ok("list_dir", {"folder_path": "loop", "recursive": True})
        self.assertEqual(sorted(text[5:text.index("</dir>")].split("\n")),
                         ["a", "a/again", "a/up"])

        depth = 5001  # the listed folder and 5000 levels below it
        fd = os.open(s.path("."), os.O_RDONLY)
        os.mkdir("deep", dir_fd=fd)
        for level in range(depth):
            child = os.open("deep" if level == 0 else "d", os.O_RDONLY, dir_fd=fd)
            os.close(fd)
            fd = child
            if level < depth - 1:
                os.mkdir("d", dir_fd=fd)
        os.close(os.open("leaf.txt", os.O_CREAT | os.O_WRONLY, dir_fd=fd))
        os.close(fd)
        self.addCleanup(remove_chain, s.path("deep"), "d")
        # Its listing is 25 MB: a server with a message bound above that.
        big = Server(cwd=s.cwd, env={"QELO_MAX_MESSAGE_BYTES": str(64 << 20)})
        self.addCleanup(big.cleanup)
        text = big.ok("list_dir", {"folder_path": "deep", "recursive": True})
        chain = ["/".join(["d"] * n) for n in range(1, depth)]
        self.assertTrue(text == listing(chain, ["d/" * (depth - 1) + "leaf.txt"]))
        self.assertEqual(big.request("ping")["result"], {})

    def test_failures(self):
        s = self.s
        write(s.path("f"))
        self.assertEqual(s.fail("list_dir", {"folder_path": "f"}), "路径不是文件夹: f")
        self.assertEqual(s.fail("list_dir", {"folder_path": "nope", "recursive": True}),
                         "文件夹不存在: nope")
        self.assertLogged(OPS, "ERROR", "路径不是文件夹: f")
        self.assertLogged(REGISTRY, "ERROR", "工具调用时出错 list_dir: 文件夹不存在: nope")


class FileMetadata(ServerTest):
    server_env = {"TZ": "UTC0"}

    def metadata(self, text):
        out = self.s.ok("get_file_metadata", {"file_list": text})
        self.assertTrue(out.isascii())
        return out, json.loads(out)

    def test_records(self):
        s = self.s
        write(s.path("报告.JPG"), b"12345")
        os.utime(s.path("报告.JPG"), ns=(0, 1_700_000_000_123_456_500))  # half: stays even
        os.mkdir(s.path("folder.txt"))
        write(s.path("whole"))
        os.utime(s.path("whole"), ns=(0, 1_700_000_000_999_999_500))  # carries
        folder = s.path("folder.txt")
        text, records = self.metadata(
            "\u3000%s\r\n\n  nope  \n%s/\nwhole\n%s\r\n" % (s.path("报告.JPG"), folder, folder))
        self.assertIn('"name": "\\u62a5\\u544a.JPG"', text)
        self.assertTrue(text.startswith('[\n  {\n    "name": '))
        self.assertEqual(list(records[0]), ["name", "size", "created", "modified", "type"])
        self.assertEqual(records[0]["name"], "报告.JPG")
        self.assertEqual(records[0]["size"], 5)
        self.assertEqual(records[0]["modified"], "2023-11-14T22:13:20.123456")
        self.assertEqual(records[0]["type"], "image")
        ctime = os.stat(s.path("报告.JPG")).st_ctime_ns
        self.assertRegex(records[0]["created"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?$")
        self.assertEqual(records[0]["created"][:19], datetime.datetime.fromtimestamp(
            (ctime + 500) // 10**9, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S"))
        self.assertEqual(records[1], {"path": "nope", "error": "File not found"})
        self.assertEqual(records[2]["name"], "")
        self.assertEqual(records[2]["size"], os.stat(folder).st_size)
        self.assertEqual(records[3]["modified"], "2023-11-14T22:13:21")
        self.assertEqual(records[3]["type"], "other")
        self.assertEqual(records[4], dict(records[2], name="folder.txt", type="document"))
        self.assertEqual(len(records), 5)
        # The same records as structured content, under "result" for a
        # handshake client, with the text unchanged beside them.
        result = s.request("tools/call", {"name": "get_file_metadata", "arguments": {
            "file_list": "%s\nnope" % s.path("报告.JPG")}})["result"]
        self.assertEqual(result["structuredContent"],
                         {"result": json.loads(result["content"][0]["text"])})
        self.assertEqual(result["structuredContent"]["result"][1], records[1])
        self.assertLogged(OPS, "INFO", "尝试获取文件元数据")
        self.assertLogged(OPS, "WARNING", "文件不存在: nope")
        self.assertLogged(OPS, "INFO", "成功处理 5 个文件的元数据")

    def test_line_breaks_and_empty_lists(self):
        s = self.s
        write(s.path("a"))
        write(s.path("b"))
        _, records = self.metadata("a\rb")
        self.assertEqual(records, [{"path": "a\rb", "error": "File not found"}])
        _, records = self.metadata("a\na")
        self.assertEqual(records[0], records[1])
        for text in ("", " \n\t\r\n"):
            self.assertEqual(s.fail("get_file_metadata", {"file_list": text}),
                             "输入中没有提供文件路径")
        self.assertLogged(OPS, "ERROR", "输入中没有提供文件路径")


class WithoutRootsRights(ServerTest):
    """Permission refusals, with the server running as an unprivileged user
    on files that belong to root."""

    unprivileged = True

    def setUp(self):
        super().setUp()
        s = self.s
        os.mkdir(s.path("ro"))
        write(s.path("ro/a.txt"), b"a")
        os.chmod(s.path("ro"), 0o555)
        write(s.path("secret"), b"s")
        os.chmod(s.path("secret"), 0)
        os.makedirs(s.path("top/sub"))
        write(s.path("top/file"))
        os.mkdir(s.path("top/locked"))
        write(s.path("top/locked/inside"))
        os.chmod(s.path("top/locked"), 0)

    def test_single_file_operations(self):
        s = self.s
        denied = "[Errno 13] Permission denied: "
        cases = [
            ("create_file", {"file_path": "ro/n.txt"}, "权限不足，无法创建文件: ro/n.txt",
             "权限不足，无法创建文件 ro/n.txt: " + denied + "'ro/n.txt'"),
            ("create_folder", {"folder_path": "ro/x/y"}, "权限不足，无法创建文件夹: ro/x/y",
             "权限不足，无法创建文件夹 ro/x/y: " + denied + "'ro/x'"),
            ("copy_file", {"source_path": "secret", "destination_path": "c"},
             "权限不足，无法复制文件: " + denied + "'secret'",
             "权限不足，无法复制文件 secret -> c: " + denied + "'secret'"),
            ("move_file", {"source_path": "ro/a.txt", "destination_path": "m"},
             "权限不足，无法移动文件: " + denied + "'ro/a.txt' -> 'm'",
             "权限不足，无法移动文件 ro/a.txt -> m: " + denied + "'ro/a.txt' -> 'm'"),
            ("rename_file", {"old_path": "ro/a.txt", "new_name": "b.txt"},
             "权限不足，无法重命名文件: " + denied + "'ro/a.txt' -> 'ro/b.txt'",
             "权限不足，无法重命名文件 ro/a.txt -> b.txt: " + denied + "'ro/a.txt' -> 'ro/b.txt'"),
        ]
        for name, args, message, log in cases:
            with self.subTest(name=name):
                self.assertEqual(s.fail(name, args), message)
                self.assertLogged(OPS, "ERROR", log)
        self.assertEqual(os.listdir(s.path("ro")), ["a.txt"])
        self.assertFalse(os.path.exists(s.path("c")))

    def test_failed_moves_across_file_systems_leave_nothing_behind(self):
        s = self.s
        other = other_device_folder(self, s.cwd)
        os.chmod(other, 0o777)
        denied = "[Errno 13] Permission denied: "
        # The copy succeeds but the source may not be removed: the copy goes.
        self.assertEqual(s.fail("move_file", {"source_path": "ro/a.txt",
                                              "destination_path": other + "/m"}),
                         "权限不足，无法移动文件: " + denied + "'ro/a.txt'")
        # A folder copy that fails part-way leaves no partial tree.
        self.assertEqual(s.fail("move_file", {"source_path": "top",
                                              "destination_path": other + "/t"}),
                         "权限不足，无法移动文件: " + denied + "'top/locked'")
        self.assertEqual(os.listdir(other), [])
        self.assertEqual(sorted(os.listdir(s.path("top"))), ["file", "locked", "sub"])
        self.assertEqual(read_text(s.path("ro/a.txt")), "a")

    def test_folder_operations(self):
        s = self.s
        for name, args in [("list_dir", {"folder_path": "top/locked"}),
                           ("batch_rename", {"folder_path": "top/locked", "new_name": "x"})]:
            with self.subTest(name=name):
                self.assertEqual(s.fail(name, args), "权限不足，无法访问文件夹: top/locked")
        self.assertLogged(OPS, "ERROR", "权限不足，无法访问文件夹 top/locked: [Errno 13] "
                                        "Permission denied: 'top/locked'")
        self.assertEqual(s.ok("list_dir", {"folder_path": "top/locked", "recursive": True}),
                         "文件夹为空: top/locked")
        self.assertLogged(OPS, "INFO", "成功列出文件夹内容: top/locked, 目录数: 0, 文件数: 0")
        text = s.ok("list_dir", {"folder_path": "top", "recursive": True})
        self.assertEqual(sorted(text[5:text.index("</dir>")].split("\n")), ["locked", "sub"])
        self.assertTrue(text.endswith("<file>file</file>"))
        self.assertLogged(OPS, "WARNING", "无权限访问目录: top/locked")

        text = s.ok("batch_rename", {"folder_path": "ro", "new_name": "x"})
        self.assertEqual(text, "批量重命名完成，成功重命名 0 个文件，失败 1 个文件。\n错误详情：\n"
                               "重命名文件 a.txt 失败: [Errno 13] Permission denied: "
                               "'ro/a.txt' -> 'ro/x.txt'")
        self.assertLogged(OPS, "ERROR", "重命名文件 a.txt 失败: [Errno 13] Permission denied: "
                                        "'ro/a.txt' -> 'ro/x.txt'")
        self.assertEqual(json.loads(s.ok("get_file_metadata", {"file_list": "top/locked/inside"})),
                         [{"path": "top/locked/inside", "error": "File not found"}])


if __name__ == "__main__":
    unittest.main()
