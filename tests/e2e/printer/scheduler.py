"""A private print scheduler for tests: its own configuration and spool in a temporary
directory, listening only on a unix socket there, and a listener on 127.0.0.1 standing in for
a network printer that the queues send to."""
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time

CUPSD = shutil.which("cupsd") or "/usr/sbin/cupsd"
LPADMIN = shutil.which("lpadmin") or "/usr/sbin/lpadmin"
PDF_PPD = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd"


def available():
    """Why the scheduler cannot run here, or None when it can."""
    for tool in (CUPSD, LPADMIN):
        if not os.access(tool, os.X_OK):
            return f"{tool} missing"
    return None


class Listener:
    """Accepts connections on 127.0.0.1 and keeps the bytes of each, in order."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.jobs = []  # bytes of each finished connection
        self.cond = threading.Condition()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._read, args=(conn,), daemon=True).start()

    def _read(self, conn):
        data = bytearray()
        with conn:
            while True:
                chunk = conn.recv(65536)
                if not chunk:
                    break
                data += chunk
        with self.cond:
            self.jobs.append(bytes(data))
            self.cond.notify_all()

    def wait_jobs(self, count, timeout=60):
        """The first `count` jobs received, waiting for them up to `timeout` seconds."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while len(self.jobs) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"{len(self.jobs)} of {count} print jobs arrived")
                self.cond.wait(left)
            return list(self.jobs[:count])

    def close(self):
        self.sock.close()


class Scheduler:
    """cupsd in the foreground with everything under one temporary directory."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="wm-cups-")
        # Filters run as an unprivileged user when the scheduler runs as root: they must be
        # able to reach the spool.
        os.chmod(self.dir, 0o755)
        self.socket = os.path.join(self.dir, "cups.sock")
        self.proc = None
        for sub in ("spool", "spool/tmp", "cache", "state", "log", "ppd"):
            os.makedirs(os.path.join(self.dir, sub), exist_ok=True)
            os.chmod(os.path.join(self.dir, sub), 0o1777 if sub == "spool/tmp" else 0o755)
        self._write_config()

    def _write_config(self):
        d = self.dir
        root = os.getuid() == 0
        user = "lp" if root else _user_name()
        group = "lp" if root else _group_name()
        with open(os.path.join(d, "cups-files.conf"), "w") as f:
            f.write(f"""User {user}
Group {group}
SystemGroup {"root" if root else group}
ServerRoot {d}
RequestRoot {d}/spool
TempDir {d}/spool/tmp
CacheDir {d}/cache
StateDir {d}/state
AccessLog {d}/log/access_log
ErrorLog {d}/log/error_log
PageLog {d}/log/page_log
ServerBin /usr/lib/cups
DataDir /usr/share/cups
DocumentRoot /usr/share/cups/doc-root
Printcap {d}/printcap
FileDevice No
Sandboxing Relaxed
""")
        with open(os.path.join(d, "cupsd.conf"), "w") as f:
            f.write(f"""Listen {self.socket}
LogLevel debug
Browsing No
BrowseLocalProtocols none
DefaultShared No
WebInterface No
PreserveJobHistory No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
""")
        for name in ("cupsd.conf", "cups-files.conf"):
            os.chmod(os.path.join(d, name), 0o644)

    @property
    def env(self):
        """Variables that point clients at this scheduler and at no defaults of the user's
        (LPDEST and PRINTER must be removed from the environment as well)."""
        return {"CUPS_SERVER": self.socket, "HOME": self.dir}

    def client_env(self):
        e = {k: v for k, v in os.environ.items() if k not in ("LPDEST", "PRINTER")}
        e.update(CUPS_SERVER=self.socket, HOME=self.dir)
        return e

    def start(self):
        with open(os.path.join(self.dir, "log", "cupsd.out"), "wb") as log:
            self.proc = subprocess.Popen(
                [CUPSD, "-f", "-c", os.path.join(self.dir, "cupsd.conf"),
                 "-s", os.path.join(self.dir, "cups-files.conf")],
                stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("cupsd ended: " + self.log_tail())
            if os.path.exists(self.socket):
                try:
                    s = socket.socket(socket.AF_UNIX)
                    s.connect(self.socket)
                    s.close()
                    return
                except OSError:
                    pass
            time.sleep(0.05)
        raise RuntimeError("cupsd did not start: " + self.log_tail())

    def lpadmin(self, *args):
        p = subprocess.run([LPADMIN, "-h", self.socket] + list(args), env=self.client_env(),
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if p.returncode != 0:
            raise RuntimeError(f"lpadmin {args}: {p.stdout.decode(errors='replace')}")

    def add_queue(self, name, port, ppd=None, default=False):
        uri = f"socket://127.0.0.1:{port}"
        args = ["-p", name, "-E", "-v", uri]
        args += ["-P", ppd] if ppd else ["-m", "raw"]
        self.lpadmin(*args)
        if default:
            self.lpadmin("-d", name)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc = None

    def cleanup(self):
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def log_tail(self, lines=40):
        out = []
        for name in ("cupsd.out", "error_log"):
            try:
                with open(os.path.join(self.dir, "log", name), errors="replace") as f:
                    out += f.read().splitlines()[-lines:]
            except OSError:
                pass
        return "\n".join(out)


def _user_name():
    import pwd
    return pwd.getpwuid(os.getuid()).pw_name


def _group_name():
    import grp
    return grp.getgrgid(os.getgid()).gr_name
