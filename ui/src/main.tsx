import "./style.css";
import { startApp } from "./shell/startApp";

startApp();
