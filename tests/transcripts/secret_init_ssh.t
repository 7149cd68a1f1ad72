# An SSH set-up for scripts: a key path that is not there is refused before any question,
# and --yes takes the given key without asking.

$ torvane secret init --method ssh --ssh-key $HOME/.ssh/missing
2> Error: SSH key not found: $HOME/.ssh/missing
? 1
! exists ~/.torvane/config.toml
! exists ~/.torvane/secrets/secrets.age

$ torvane secret init --method ssh --ssh-key $HOME/.ssh/id_ed25519 --yes
> Using SSH key: $HOME/.ssh/id_ed25519
>
> ✓ Secrets system initialized successfully!
>   Method: ssh
>   Key: $HOME/.ssh/id_ed25519
>   Database: $HOME/.torvane/secrets/secrets.age

$ torvane secret set k --value v
> ✓ Secret 'k' saved successfully

-- ~/.ssh/id_ed25519 --
-----BEGIN OPENSSH PRIVATE KEY-----
b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAMwAAAAtzc2gtZW
QyNTUxOQAAACC+Fhg1beW1fWRv0l+KP3Xa1O3rPGJTStb4RUmWWNdlGQAAAJC+tOz3vrTs
9wAAAAtzc2gtZWQyNTUxOQAAACC+Fhg1beW1fWRv0l+KP3Xa1O3rPGJTStb4RUmWWNdlGQ
AAAEBaDXuTDPf+DlmzXkTUsKNADI6D3neTssZEdzxIMSJ7f74WGDVt5bV9ZG/SX4o/ddrU
7es8YlNK1vhFSZZY12UZAAAADXBsYWluQHRvcnZhbmU=
-----END OPENSSH PRIVATE KEY-----
-- ~/.ssh/id_ed25519.pub --
ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIL4WGDVt5bV9ZG/SX4o/ddrU7es8YlNK1vhFSZZY12UZ plain@torvane
