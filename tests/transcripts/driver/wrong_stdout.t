$ torvane --version
> torvane version 0.0.0
