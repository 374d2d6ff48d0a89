"""The program under test gets folders of its own: a home, configuration,
data and runtime folder inside the test's scratch folder, so nothing a test
does reaches the files of the person running it."""
import os


def private_env(outdir, **extra):
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
    for name, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"),
                      ("XDG_DATA_HOME", "data"), ("XDG_RUNTIME_DIR", "runtime")):
        path = os.path.join(outdir, sub)
        os.makedirs(path, mode=0o700, exist_ok=True)
        env[name] = path
    env.update(extra)
    return env


def store_path(env):
    """Where the program keeps its key-value store under `env`."""
    return os.path.join(env["XDG_CONFIG_HOME"], "toothwright", "store.json")
