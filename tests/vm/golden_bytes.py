"""Writes or checks a golden file of "name hex" lines made from (name, bytes) cases."""


def main(argv, file_name, cases):
    mode, directory = argv[1], argv[2]
    path = f"{directory}/{file_name}"
    rendered = "".join(f"{name} {data.hex()}\n" for name, data in cases())
    if mode == "write":
        with open(path, "w") as f:
            f.write(rendered)
        return 0
    with open(path) as f:
        return 0 if f.read() == rendered else 1
